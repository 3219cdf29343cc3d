#pragma once
// LocalStorage::FileStore: the page's key/value files. The host maps each key to one absolute
// file path (PlatformBridge.toRealPath) inside a storage directory it owns; the file's bytes
// are the stored text, with no terminator or header.
//
// Writes are atomic and durable: the text goes to "<path>.tmp", which is flushed to the disk
// (fsync) and then renamed over the file, so a reader, or a process killed at any moment,
// sees the whole old or the whole new value. A failed write leaves the old value and removes
// its temporary file.
//
// No state of its own: every call goes to the host and the file system. Callable from any
// thread (the GL thread writes; the asset loader and the audio front end read), with one
// writer per key at a time.

#include <cstddef>
#include <string>

namespace LocalStorage {

class FileStore {
  public:
    FileStore() = delete;

    // The host's path for key; "" when the host has no "toRealPath".
    static std::string toRealPath(const std::string& key);
    // Makes sure the storage directory exists (the host's "createStorageDirIfNeeded"; skipped
    // when the host has none), then writes text (size bytes; an empty text makes an empty
    // file) atomically. False when the key has no path or the write fails (logged).
    static bool set(const std::string& key, const char* text, size_t size);
    // The whole file followed by a NUL byte, in a buffer the caller frees with free(); its
    // length (without the NUL) in *size when size is given. Null when the file cannot be
    // opened or read completely.
    static char* get(const std::string& key, size_t* size = nullptr);
    // True when the key's path exists (stat succeeds).
    static bool exists(const std::string& key);
    // Asks the host to delete every stored file ("storageClear"; nothing when it has none).
    static void clear();
};

}  // namespace LocalStorage
