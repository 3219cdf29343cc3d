/*
 * Keeps each value as one file at a path the host supplies. Writing, reading and the existence
 * check first turn the key into that path through a static Java call, and stop there when it comes
 * back empty. From then on they work on the file system directly, while creating the directory and
 * clearing the store stay with the host. A value being written passes through create, write,
 * flush, close and rename in that order, and the first step to fail decides the logged error.
 */
#include "storage/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "platform/host_calls.h"
#include "platform/log.h"

namespace LocalStorage {
namespace {

constexpr const char* kBridgeClass = "jp/kelo/mox/PlatformBridge";
constexpr const char* kTag = "LocalStorage";

// The error number is a parameter, not read from errno here, because cleanup calls made before
// logging may have changed errno.
void logError(const char* method, const char* what, const std::string& path, int error) {
    platform::logWrite(platform::LogPriority::Error, kTag,
                       "LocalStorage::FileStore::%s(): %s %s: %s", method, what, path.c_str(),
                       std::strerror(error));
}

}  // namespace

std::string FileStore::toRealPath(const std::string& key) {
    return platform::HostCalls::callStaticString(kBridgeClass, "toRealPath",
                                                 "(Ljava/lang/String;)Ljava/lang/String;", {key});
}

bool FileStore::set(const std::string& key, const char* text, size_t size) {
    platform::HostCalls::callStaticVoid(kBridgeClass, "createStorageDirIfNeeded", "()V");
    const std::string path = toRealPath(key);
    if (path.empty()) {
        // No path: writing "<path>.tmp" would create ".tmp" in the working directory.
        return false;
    }
    const std::string temporary = path + ".tmp";
    // O_TRUNC drops whatever an interrupted earlier write left under the temporary name; mode 0600
    // limits a newly created file to its owner.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        logError("set", "cannot create", temporary, errno);
        return false;
    }
    bool ok = platform::writeAll(fd, text, size);
    // Saved at once because the calls below can overwrite errno; the value matters only when ok is
    // false.
    int error = errno;
    // The data must be on the disk before the rename makes it the value, or a crash could
    // leave a renamed but empty file.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // Closes even after a failure, so the descriptor is not leaked; testing ok keeps the earlier
    // error from being replaced.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // rename() replaces the old file in one step; removing it first could lose the value.
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        logError("set", "cannot write", temporary, error);
        ::unlink(temporary.c_str());
    }
    return ok;
}

char* FileStore::get(const std::string& key, size_t* size) {
    const std::string path = toRealPath(key);
    if (path.empty()) {
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    char* buffer = nullptr;
    // Stays -1 when the first seek fails, which makes want 0 below; buffer is then still null.
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0 && (length = std::ftell(file)) >= 0 &&
        std::fseek(file, 0, SEEK_SET) == 0) {
        // One byte more than the file, for the final NUL: a 5-byte file gets 6 bytes and its NUL
        // at index 5. An empty file still gets 1 byte, so it yields "" and not null.
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    }
    const size_t want = length > 0 ? static_cast<size_t>(length) : 0;
    if (buffer != nullptr && std::fread(buffer, 1, want, file) != want) {
        logError("get", "cannot read", path, errno);
        std::free(buffer);
        buffer = nullptr;
    }
    std::fclose(file);
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer[want] = '\0';
    if (size != nullptr) {
        *size = want;
    }
    return buffer;
}

bool FileStore::exists(const std::string& key) {
    const std::string path = toRealPath(key);
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

void FileStore::clear() {
    platform::HostCalls::callStaticVoid(kBridgeClass, "storageClear", "()V");
}

}  // namespace LocalStorage
