#include "proxy/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/file_io.h"
#include "proxy/log.h"

namespace CProxy {
namespace {

// Temporary names come from a random suffix; O_EXCL makes a collision with another
// writer's temporary file fail instead of both writing one file, and a new suffix is tried.
constexpr int kTmpAttempts = 8;

// Opens path for reading when it is a regular file shorter than 4 GiB (blobs count 32 bits),
// with *size its length; -1 otherwise. A directory opens too on Linux, but only regular files
// hold values.
int openRegularFile(const std::string& path, size_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<unsigned long long>(status.st_size) >= 0xffffffffULL) {
        ::close(fd);
        return -1;
    }
    *size = static_cast<size_t>(status.st_size);
    return fd;
}

// Creates a fresh temporary file next to path, open for reading and writing, and stores its
// name in tmpPath; -1 and tmpPath "" when it cannot be created.
int openTmpDescriptor(const std::string& path, std::string& tmpPath) {
    for (int attempt = 0; attempt < kTmpAttempts; ++attempt) {
        tmpPath = FileUtils::appendTmpSuffix(path);
        const int fd = ::open(tmpPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    tmpPath.clear();
    return -1;
}

int removeEntry(const char* path, const struct stat* /*status*/, int /*flag*/,
                struct FTW* /*walk*/) {
    if (::remove(path) != 0) {
        Log::error("Cannot remove %s: %s", path, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

std::string FileUtils::appendTmpSuffix(const std::string& path) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%d", std::rand());
    return path + suffix;
}

FILE* FileUtils::openTmpFile(const std::string& path, std::string& tmpPath) {
    const int fd = openTmpDescriptor(path, tmpPath);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        tmpPath.clear();
    }
    return file;
}

bool FileUtils::exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool FileUtils::remove(const std::string& path) {
    return ::remove(path.c_str()) == 0;
}

bool FileUtils::rename(const std::string& from, const std::string& to) {
    // rename() replaces an existing target in one step. Removing the target first would open a
    // window in which a concurrent reader finds no file at all and downloads it again.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileUtils::makeDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    const int error = errno;
    struct stat status;
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return true;
    }
    Log::error("Cannot create directory %s: %s", path.c_str(), std::strerror(error));
    return false;
}

bool FileUtils::removeDir(const std::string& path) {
    return ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileUtils::writeBlob(const std::string& path, const BlobPtr& buffer) {
    return writeBlobs(path, {buffer});
}

bool FileUtils::writeBlobs(const std::string& path, const std::vector<BlobPtr>& buffers) {
    // Plain descriptor calls: stdio would add a status call per file, and one is written for
    // every download (its version) and every file of a bundle.
    std::string tmp;
    const int fd = openTmpDescriptor(path, tmp);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (const BlobPtr& buffer : buffers) {
        if (buffer.length() == 0) {
            continue;
        }
        if (!buffer.data() || !platform::writeAll(fd, buffer.data(), buffer.length())) {
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    // A temporary file that could not be written or moved into place goes.
    if (!ok || !rename(tmp, path)) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

BlobPtr FileUtils::readBlob(const std::string& path) {
    // Plain descriptor calls: this runs for every cached reply (its version), where stdio would
    // add a status call and two seeks.
    size_t size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0) {
        return BlobPtr();
    }
    BlobPtr blob = BlobPtr::allocBuffer(static_cast<uint32_t>(size));
    bool ok = static_cast<bool>(blob);
    size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::pread(fd, blob.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;  // a file that shrank meanwhile is not read as its old length
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ::close(fd);
    return ok ? blob : BlobPtr();
}

BlobPtr FileUtils::mapBlob(const std::string& path) {
    size_t size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0) {
        return BlobPtr();
    }
    if (size == 0) {  // nothing to map; still a value
        ::close(fd);
        return BlobPtr::allocBuffer(0);
    }
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (pages == MAP_FAILED) {
        Log::error("CProxy::FileUtils::mapBlob(): cannot map %s: %s", path.c_str(),
                   std::strerror(errno));
        return BlobPtr();
    }
    std::shared_ptr<void> mapping(pages, [size](void* p) { ::munmap(p, size); });
    return BlobPtr(pages, static_cast<uint32_t>(size), std::move(mapping));
}

int FileUtils::getDirSize(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return -1;
    }
    long long total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat status;
        const std::string entryPath = path + "/" + entry->d_name;
        if (::stat(entryPath.c_str(), &status) == 0) {
            total += status.st_size;
        }
    }
    ::closedir(dir);
    // The size is reported as a signed 32-bit count; a larger total is clamped rather than
    // wrapped into a negative number, which callers read as a failure.
    return total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
}

int FileUtils::removeTemporaries(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t mark = name.rfind(".tmp");
        if (mark == std::string::npos || mark == 0 || mark + 4 == name.size() ||
            name.find_first_not_of("0123456789", mark + 4) != std::string::npos) {
            continue;
        }
        const std::string entryPath = path + "/" + name;
        struct stat status;
        if (::lstat(entryPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        if (::unlink(entryPath.c_str()) == 0) {
            Log::info("CProxy::FileUtils::removeTemporaries(): removed %s", entryPath.c_str());
            ++removed;
        } else {
            Log::error("Cannot remove %s: %s", entryPath.c_str(), std::strerror(errno));
        }
    }
    ::closedir(dir);
    return removed;
}

bool FileUtils::deleteExpiredFile(const std::string& path, double days) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return false;
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat status;
        const std::string entryPath = path + "/" + entry->d_name;
        if (::stat(entryPath.c_str(), &status) != 0) {
            continue;
        }
        const double ageDays = static_cast<double>(now - status.st_atime) / 60.0 / 60.0 / 24.0;
        if (ageDays > days) {
            ::remove(entryPath.c_str());
        }
    }
    ::closedir(dir);
    return true;
}

}  // namespace CProxy
