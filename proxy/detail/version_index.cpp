#include "proxy/detail/version_index.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace CProxy::detail {
namespace {

// Entries a thread keeps at most; the table starts afresh beyond it.
constexpr size_t kMaxEntries = 4096;

std::atomic<uint64_t> g_changes{0};

struct Entry {
    std::string version;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    uint64_t changes;
};

bool sameFile(const Entry& entry, const struct stat& body) {
    return entry.device == body.st_dev && entry.inode == body.st_ino &&
           entry.size == body.st_size && entry.modified.tv_sec == body.st_mtim.tv_sec &&
           entry.modified.tv_nsec == body.st_mtim.tv_nsec;
}

}  // namespace

std::string VersionIndex::lookup(const std::string& versionPath, const struct stat& body,
                                 const std::function<std::string()>& read) {
    thread_local std::unordered_map<std::string, Entry> table;
    // Taken before the file is read: a change after this point retires what is read now.
    const uint64_t changes = g_changes.load();
    auto it = table.find(versionPath);
    if (it != table.end() && it->second.changes == changes && sameFile(it->second, body)) {
        return it->second.version;
    }
    std::string version = read();
    if (it == table.end() && table.size() >= kMaxEntries) {
        table.clear();
    }
    table[versionPath] =
        Entry{version, body.st_dev, body.st_ino, body.st_size, body.st_mtim, changes};
    return version;
}

void VersionIndex::changed() {
    g_changes.fetch_add(1);
}

}  // namespace CProxy::detail
