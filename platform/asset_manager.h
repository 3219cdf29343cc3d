#pragma once
// The packaged assets of the application, as the NDK asset manager offers them: open a file
// by its path inside the package, ask its length, read it, close it. Here the package is a
// directory. Safe for concurrent readers: each open asset is independent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Asset {
  public:
    virtual ~Asset() = default;
    // Total length in bytes.
    virtual int64_t length() const = 0;
    // Reads up to count bytes at the current position; returns bytes read, 0 at the end, -1 on
    // error.
    virtual int read(void* buffer, size_t count) = 0;
    // Moves the position as lseek does (whence SEEK_SET, SEEK_CUR or SEEK_END); returns the new
    // position, or -1 (position unchanged) for an unknown whence or a position before 0.
    virtual int64_t seek(int64_t offset, int whence) = 0;
};

// Opens a file of the file system (any path) for reading from its start, as an Asset; nullptr
// when it is missing or not a regular file. Callable from any thread.
std::unique_ptr<Asset> openFileAsset(const std::string& path);

class AssetManager {
  public:
    // The directory that stands for the application package.
    explicit AssetManager(std::string rootDirectory);
    // Opens the asset at a relative path ("embedded/a.png") for reading from its start.
    // nullptr when missing or not a regular file, when the path is empty or absolute, or when
    // any of its components is ".." (so no path can climb out of the root). Closing is
    // destroying the Asset. Callable from any thread; every open asset has its own position.
    std::unique_ptr<Asset> open(const std::string& path) const;
    const std::string& root() const { return root_; }

    // The process-wide manager the host handed over (nullptr until set).
    static void setShared(std::shared_ptr<AssetManager> manager);
    static std::shared_ptr<AssetManager> shared();

  private:
    std::string root_;
};

}  // namespace platform
