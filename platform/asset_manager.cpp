/*
 * Opens regular files read-only behind the Asset interface. AssetManager::open() checks the path
 * and joins it to the root, then uses the same helper that openFileAsset() calls with its path
 * unchecked. The process-wide manager sits behind a mutex and is handed out as a shared pointer.
 */
#include "platform/asset_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "platform/log.h"

namespace platform {

namespace {

constexpr const char* kTag = "platform";

// Each open asset owns its descriptor, so concurrent readers never share a file position.
class FileAsset final : public Asset {
  public:
    // Takes ownership of fd. The length is the one found at opening and does not follow later
    // changes to the file.
    FileAsset(int fd, int64_t length) : fd_(fd), length_(length) {}
    ~FileAsset() override { ::close(fd_); }
    FileAsset(const FileAsset&) = delete;
    FileAsset& operator=(const FileAsset&) = delete;

    int64_t length() const override { return length_; }

    int read(void* buffer, size_t count) override {
        if (buffer == nullptr && count > 0)
            return -1;
        // The result is an int: never ask for more than it can count.
        constexpr size_t kMaxChunk = 1u << 30;
        if (count > kMaxChunk)
            count = kMaxChunk;
        // A read interrupted by a signal before it got any data is repeated; the 0 at the end of
        // the file is returned as it is.
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, count);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno != EINTR)
                return -1;
        }
    }

    int64_t seek(int64_t offset, int whence) override {
        // lseek on Linux knows further whence values, such as SEEK_DATA; they are refused here.
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return -1;
        const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
        return at < 0 ? -1 : static_cast<int64_t>(at);
    }

  private:
    int fd_;
    int64_t length_;
};

std::unique_ptr<Asset> openRegularFile(const std::string& full) {
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Opening a directory read-only succeeds, hence the type check. It asks the descriptor, not
    // the path, so it concerns the very file that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileAsset>(fd, static_cast<int64_t>(info.st_size));
}

// Relative, no empty path, and no ".." component: the asset stays inside the package.
bool isPackagePath(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    size_t start = 0;
    // Compares whole components: "a/../b" is refused at its second one, while "a..b" passes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Function-local statics are built on first use, so callers do not depend on the order of static
// initialisation.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AssetManager>& sharedManager() {
    static std::shared_ptr<AssetManager> manager;
    return manager;
}

}  // namespace

AssetManager::AssetManager(std::string rootDirectory) : root_(std::move(rootDirectory)) {}

std::unique_ptr<Asset> AssetManager::open(const std::string& path) const {
    if (!isPackagePath(path)) {
        MOX_LOGW(kTag, "platform::AssetManager::open(): refused path \"%s\"", path.c_str());
        return nullptr;
    }
    std::string full = root_;
    // An empty root gets no slash, which would turn the relative path into an absolute one.
    if (!full.empty() && full.back() != '/')
        full.push_back('/');
    full += path;
    return openRegularFile(full);
}

std::unique_ptr<Asset> openFileAsset(const std::string& path) {
    if (path.empty())
        return nullptr;
    return openRegularFile(path);
}

void AssetManager::setShared(std::shared_ptr<AssetManager> manager) {
    std::lock_guard lock(sharedMutex());
    sharedManager() = std::move(manager);
}

std::shared_ptr<AssetManager> AssetManager::shared() {
    std::lock_guard lock(sharedMutex());
    // The copy is made under the lock and keeps the manager alive for the caller even if
    // setShared() replaces it.
    return sharedManager();
}

}  // namespace platform
