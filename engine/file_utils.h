#pragma once
// Where the engine finds and reads files.
//
// A relative file name is looked up under each search path in order (a search path that is
// itself relative is taken under the resource root), then under the resource root itself; the
// first existing regular file wins. An absolute name is used as it is. The writable directory
// is where the runtime may create files (storage, caches).
//
// GL thread only (the proxy threads do not use it).

#include <memory>
#include <string>
#include <vector>

namespace platform {
class Asset;
}

namespace stage {

class FileUtils {
  public:
    static FileUtils& instance();

    // The directory of the packaged resources ("" by default: the current directory).
    void setResourceRoot(const std::string& directory);
    const std::string& resourceRoot() const { return root_; }
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }

    // The full (absolute) path of an existing file, or "" when none of the places holds it (or
    // name is empty). A full path resolves to itself.
    std::string fullPathForFilename(const std::string& name) const;
    // True when the file exists (relative names resolved as above, absolute ones as they are),
    // or, for a relative name no place holds, when the application package has it.
    bool isFileExist(const std::string& name) const;
    // Opens the file for reading from its start: resolved as isFileExist() does, a file of
    // the resource places first, then the packaged asset of that name. nullptr when neither
    // exists. The reader is independent of this object and may be used on another thread.
    std::unique_ptr<platform::Asset> openFile(const std::string& name) const;
    // Reads the whole file (a name resolved as above) into out; false, and out empty, when it
    // cannot be opened or read.
    bool readFile(const std::string& name, std::string& out) const;

    // Directory for files the runtime writes, ending with '/' (created on demand by callers).
    // The one given to setWritablePath (an empty one sets ""); until then the one the host's
    // engine side names when asked (static String getWritablePath() of
    // "jp/kelo/stage/StageHelper", asked on every call), else the system's temporary directory.
    void setWritablePath(const std::string& directory);
    std::string writablePath() const;

  private:
    FileUtils();
    std::string root_;
    std::vector<std::string> searchPaths_;
    std::string writable_;
    bool writableSet_ = false;
};

}  // namespace stage
