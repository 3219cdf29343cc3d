/*
 * Turns file names into absolute paths and opens or reads what they name. Lookups go through
 * fullPathForFilename(), which probes the disk on each call, so a changed root, search path or
 * file takes effect at once. isFileExist() and openFile() turn to the application package when the
 * disk has no match, while readFile() serves disk files only. The writable directory is kept apart
 * from these lookups.
 */
#include "engine/file_utils.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/asset_manager.h"
#include "platform/host_calls.h"

namespace stage {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing file or a failed query answer false instead of throwing.
bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Full paths are absolute, so that they name the same file when they are resolved again
// (a relative resource root would otherwise be applied twice).
std::string absolutePath(const fs::path& path) {
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path.string() : full.string();
}

std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') {
        directory.push_back('/');
    }
    return directory;
}

}  // namespace

FileUtils& FileUtils::instance() {
    // Allocated once and never deleted, so static destructors that run at exit can still use it.
    static FileUtils* utils = new FileUtils();
    return *utils;
}

FileUtils::FileUtils() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    writable_ = withSlash(error ? std::string("/tmp") : temp.string());
}

void FileUtils::setResourceRoot(const std::string& directory) {
    root_ = directory;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    searchPaths_ = paths;
}

void FileUtils::addSearchPath(const std::string& path) {
    searchPaths_.push_back(path);
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    // Without this test an empty name would go on to probe the directories themselves.
    if (name.empty()) {
        return "";
    }
    const fs::path path(name);
    if (path.is_absolute()) {
        return isRegularFile(path) ? name : "";
    }
    const fs::path root(root_);
    for (const std::string& search : searchPaths_) {
        // With root "/app/res" and name "a.png", the search path "img" gives "/app/res/img/a.png",
        // while "/mod" gives "/mod/a.png" and leaves the root out.
        const fs::path base = fs::path(search).is_absolute() ? fs::path(search) : root / search;
        const fs::path candidate = base / path;
        if (isRegularFile(candidate)) {
            return absolutePath(candidate);
        }
    }
    const fs::path candidate = root / path;
    if (isRegularFile(candidate)) {
        return absolutePath(candidate);
    }
    return "";
}

namespace {

std::unique_ptr<platform::Asset> openPackaged(const std::string& name) {
    const std::shared_ptr<platform::AssetManager> package = platform::AssetManager::shared();
    // The package is asked for non-empty relative names only; an absolute name always means a disk
    // file.
    if (package == nullptr || name.empty() || name.front() == '/') {
        return nullptr;
    }
    return package->open(name);
}

}  // namespace

bool FileUtils::isFileExist(const std::string& name) const {
    return !fullPathForFilename(name).empty() || openPackaged(name) != nullptr;
}

std::unique_ptr<platform::Asset> FileUtils::openFile(const std::string& name) const {
    const std::string full = fullPathForFilename(name);
    if (!full.empty()) {
        return platform::openFileAsset(full);
    }
    return openPackaged(name);
}

bool FileUtils::readFile(const std::string& name, std::string& out) const {
    // Cleared before name is looked at, so the caller must not pass one string as both name and
    // out.
    out.clear();
    const std::string full = fullPathForFilename(name);
    if (full.empty()) {
        return false;
    }
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        out.clear();
        return false;
    }
    return true;
}

void FileUtils::setWritablePath(const std::string& directory) {
    writable_ = withSlash(directory);
    // A flag rather than a test for an empty writable_, because an empty directory is a valid
    // choice that must still override the host's.
    writableSet_ = true;
}

std::string FileUtils::writablePath() const {
    if (writableSet_) {
        return writable_;
    }
    const std::string fromHost = platform::HostCalls::callStaticString(
        "jp/kelo/stage/StageHelper", "getWritablePath", "()Ljava/lang/String;");
    // Until setWritablePath() is called, writable_ still holds the temporary directory picked by
    // the constructor.
    return fromHost.empty() ? writable_ : withSlash(fromHost);
}

}  // namespace stage
