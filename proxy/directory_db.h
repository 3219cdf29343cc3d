#pragma once
// CProxy::DirectoryDB: a tiny key/value store on the file system. A database is one directory,
// a key any string (an absolute asset URL, or that URL + ".ver" for its version text), a value
// the bytes of one file directly in that directory whose name is URLEncode::encode(key).
// Since "/" is always encoded, a key can never name a file outside its database directory;
// the keys "", "." and ".." (which encode to names of directories) are refused or escaped.
//
// Shared by shared pointer between the Proxy and every request; up to three worker threads use
// it at once without locks. Correctness rests on FileUtils' temporary file + rename: readers
// see the old or the new complete value, and of two writers of one key the later rename wins.
// Every write and removal is counted for the in-memory version texts (detail/version_index.h).

#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy {

class DirectoryDB {
  public:
    static const std::string dbDocument;  // "document": documentsAbsDir + "/ddb_document"
    static const std::string dbCache;     // "cache": cachesAbsDir + "/ddb_cache"

    // Absolute directories, as given by the Config (documentsAbsDir, cachesAbsDir).
    DirectoryDB(std::string documentsAbsDir, std::string cachesAbsDir);
    virtual ~DirectoryDB();
    DirectoryDB(const DirectoryDB&) = delete;
    DirectoryDB& operator=(const DirectoryDB&) = delete;

    std::string getDocumentsAbsDir() const { return _documentsAbsDir; }
    std::string getCachesAbsDir() const { return _cachesAbsDir; }

    // The directory of a database name; "/tmp" for any other name.
    std::string dbNameToAbsDir(const std::string& name) const;
    // dbNameToAbsDir(name) + "/" + URLEncode::encode(key); the keys "." and ".." are written
    // "%2e" and "%2e%2e" so that they name files too. "" for the empty key (no file).
    std::string keyToPath(const std::string& name, const std::string& key) const;
    // The key of a file path: the part after the last "/" (the whole path without one),
    // percent-decoded ("+" decodes to a space); "" when nothing follows the last "/".
    static std::string pathToKey(const std::string& path);

    // Logs "Open database: %s: %s" (name, directory) and creates the directory; true when it
    // exists afterwards.
    bool openDatabase(const std::string& name);
    // Removes the directory of "cache" or "document" and everything below; false for any other
    // name (nothing removed) or when a removal fails.
    bool dropDatabase(const std::string& name);
    // Total size in bytes of the entries directly in the directory; -1 when it cannot be read.
    int getDatabaseSize(const std::string& name);
    // Removes every entry of "cache" or "document" not accessed for more than days days; false
    // for other names or an unreadable directory.
    bool deleteExpiredFile(const std::string& name, double days);

    // Stores buffer (or the buffers one after another) as the value of key, replacing it
    // completely. False, with the previous value intact, when the write fails (also for the
    // empty key and keys whose encoded name is too long for the file system).
    bool putBlob(const std::string& name, const std::string& key, const BlobPtr& buffer);
    bool putBlobs(const std::string& name, const std::string& key,
                  const std::vector<BlobPtr>& buffers);
    // The value of key (owned, zero byte after the data); null when missing or unreadable.
    BlobPtr getBlob(const std::string& name, const std::string& key);
    bool exists(const std::string& name, const std::string& key);
    bool remove(const std::string& name, const std::string& key);
    // Stores the bytes of value (no terminator); an empty value makes an empty file.
    bool putString(const std::string& name, const std::string& key, const std::string& value);
    // The value as a string; "" when missing.
    std::string getString(const std::string& name, const std::string& key);

  private:
    static bool _isDeletable(const std::string& name);

    std::string _documentsAbsDir;
    std::string _cachesAbsDir;
    bool _initialized = false;
};

}  // namespace CProxy
