#pragma once
// Whole files kept in memory by name, so that text files used while building animation layers
// are read from storage once, and files that arrive by other means (bundles, storage) can be
// placed here and read as if they were on disk.
//
// An entry is unreferenced (count 0: dropped by the next clean()) or held by references taken
// with incRef() (kept until the reference that takes its count from 1 to 0 is given back).
// Names are compared as exact texts ("a.json" and "/a.json" are two entries).
//
// GL thread only; no locks.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AnimationBuilder {

class FileCache {
  public:
    // The process-wide instance, created at the first call, destroyed at exit.
    static FileCache* sharedFileCache();

    FileCache();
    virtual ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // The file's bytes followed by one zero byte (not counted), or null. When name has no
    // entry the file is read through the engine's file utilities (full path for name, whole
    // file) and entered with count 0; a file that cannot be read, or is empty, gives null and
    // leaves no entry. size, when given, receives the byte count. The pointer stays valid
    // until the entry is erased; use it at once. Does not change reference counts.
    const char* readFile(const char* name, unsigned int* size = nullptr);
    // Enters a copy of length bytes under name with count 0, unless name has an entry already
    // (then the existing bytes stay).
    void presetFile(const char* name, const char* data, unsigned int length);
    // True when name has an entry; otherwise what the engine's file utilities say.
    bool isFileExist(const char* name) const;
    // Take / give back one reference on an existing entry; names without an entry are
    // ignored. Giving back the last reference (count 1 → 0) erases the entry at once; giving
    // back more references than were taken makes the count negative, and such an entry stays.
    void incRef(const char* name);
    void decRef(const char* name);
    // Erases every entry whose count is 0; other entries stay with their bytes.
    void clean();
    // Diagnostic hook: walks the entries and reports nothing.
    void dumpCache() const;

    // Sum of references taken and not given back.
    int32_t totalReferences() const { return totalReferences_; }
    // Count of the entry, 0 when name has none.
    int32_t referenceCount(const char* name) const;
    size_t entryCount() const { return entries_.size(); }

  private:
    struct Entry {
        int32_t count = 0;
        std::vector<char> bytes;  // the file, then one zero byte
    };
    Entry& enter(const std::string& name, const char* data, size_t length);

    std::unordered_map<std::string, Entry> entries_;
    int32_t totalReferences_ = 0;
};

}  // namespace AnimationBuilder
