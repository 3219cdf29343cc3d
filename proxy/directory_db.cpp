/*
 * Maps a database name and a key to one file and leaves the file work to FileUtils. Calls on a
 * single key resolve their path through keyToPath(), whose empty result means that the key has no
 * file; they then fail or return a default blob without touching the disk. Calls that write or
 * remove files count a change in VersionIndex afterwards, whatever their result, so that
 * remembered version texts are read again.
 */
#include "proxy/directory_db.h"

#include "proxy/detail/version_index.h"
#include "proxy/file_utils.h"
#include "proxy/log.h"
#include "proxy/url_encode.h"

namespace CProxy {

const std::string DirectoryDB::dbDocument = "document";
const std::string DirectoryDB::dbCache = "cache";

DirectoryDB::DirectoryDB(std::string documentsAbsDir, std::string cachesAbsDir)
    : _documentsAbsDir(std::move(documentsAbsDir)),
      _cachesAbsDir(std::move(cachesAbsDir)),
      _initialized(true) {}

DirectoryDB::~DirectoryDB() {
    _initialized = false;
}

// A name other than the two databases resolves to "/tmp", as does any name while _initialized is
// false.
std::string DirectoryDB::dbNameToAbsDir(const std::string& name) const {
    if (_initialized) {
        if (name == dbDocument) {
            return _documentsAbsDir + "/ddb_document";
        }
        if (name == dbCache) {
            return _cachesAbsDir + "/ddb_cache";
        }
    }
    return "/tmp";
}

std::string DirectoryDB::keyToPath(const std::string& name, const std::string& key) const {
    // Every "/" of a key is encoded, so the name is one path component; the only encoded
    // names that would still mean a directory are "", "." and "..".
    std::string fileName = URLEncode::encode(key);
    // An empty name would leave a path ending in "/", which is the database directory itself, so
    // callers get an empty string and stop.
    if (fileName.empty()) {
        return std::string();
    }
    if (fileName == ".") {
        fileName = "%2e";
    } else if (fileName == "..") {
        fileName = "%2e%2e";
    }
    return dbNameToAbsDir(name) + "/" + fileName;
}

// Reverses keyToPath(): the last slash ends the directory part, because slashes inside the key
// were encoded.
std::string DirectoryDB::pathToKey(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return URLEncode::decode(fileName);
}

bool DirectoryDB::openDatabase(const std::string& name) {
    const std::string directory = dbNameToAbsDir(name);
    Log::info("Open database: %s: %s", name.c_str(), directory.c_str());
    return FileUtils::makeDir(directory);
}

// Gate for the calls that delete across a whole directory: any other name resolves to "/tmp",
// which they would then work on.
bool DirectoryDB::_isDeletable(const std::string& name) {
    return name == dbCache || name == dbDocument;
}

bool DirectoryDB::dropDatabase(const std::string& name) {
    if (!_isDeletable(name) || !_initialized) {
        return false;
    }
    const bool removed = FileUtils::removeDir(dbNameToAbsDir(name));
    // Counted after the removal: a text read while it ran carries the older count, say 7, and
    // stops serving once the count is 8.
    detail::VersionIndex::changed();
    return removed;
}

int DirectoryDB::getDatabaseSize(const std::string& name) {
    return FileUtils::getDirSize(dbNameToAbsDir(name));
}

bool DirectoryDB::deleteExpiredFile(const std::string& name, double days) {
    if (!_isDeletable(name) || !_initialized) {
        return false;
    }
    const bool deleted = FileUtils::deleteExpiredFile(dbNameToAbsDir(name), days);
    detail::VersionIndex::changed();
    return deleted;
}

bool DirectoryDB::putBlob(const std::string& name, const std::string& key, const BlobPtr& buffer) {
    return putBlobs(name, key, {buffer});
}

bool DirectoryDB::putBlobs(const std::string& name, const std::string& key,
                           const std::vector<BlobPtr>& buffers) {
    const std::string path = keyToPath(name, key);
    // An empty path never reaches FileUtils. All buffers go to the key's one file.
    const bool written = !path.empty() && FileUtils::writeBlobs(path, buffers);
    detail::VersionIndex::changed();
    return written;
}

BlobPtr DirectoryDB::getBlob(const std::string& name, const std::string& key) {
    const std::string path = keyToPath(name, key);
    return path.empty() ? BlobPtr() : FileUtils::readBlob(path);
}

bool DirectoryDB::exists(const std::string& name, const std::string& key) {
    const std::string path = keyToPath(name, key);
    return !path.empty() && FileUtils::exists(path);
}

bool DirectoryDB::remove(const std::string& name, const std::string& key) {
    const std::string path = keyToPath(name, key);
    const bool removed = !path.empty() && FileUtils::remove(path);
    // Counted even when nothing was removed; the only cost is that remembered texts are read once
    // more.
    detail::VersionIndex::changed();
    return removed;
}

bool DirectoryDB::putString(const std::string& name, const std::string& key,
                            const std::string& value) {
    // A view is enough: the bytes are written before this call returns.
    return putBlob(name, key, BlobPtr(value.data(), static_cast<uint32_t>(value.size())));
}

std::string DirectoryDB::getString(const std::string& name, const std::string& key) {
    return getBlob(name, key).toString();
}

}  // namespace CProxy
