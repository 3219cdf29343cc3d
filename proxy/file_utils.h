#pragma once
// CProxy::FileUtils: the file operations of the proxy's stores. Every write goes to a temporary
// file next to its target and is moved into place by rename, so a reader sees either the old
// or the new complete file, never a partial one. Stateless; safe from any thread.

#include <cstdio>
#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy {

class FileUtils {
  public:
    FileUtils() = delete;

    // path + ".tmp" + a random non-negative decimal number (process-wide generator).
    static std::string appendTmpSuffix(const std::string& path);

    // Creates and opens (mode "w+b": written, and readable through its descriptor; never an
    // existing file) a fresh temporary file next to path and stores its name in tmpPath. nullptr,
    // tmpPath "", when it cannot be created. The caller closes the file and renames or removes it.
    static FILE* openTmpFile(const std::string& path, std::string& tmpPath);

    // stat() succeeds on path.
    static bool exists(const std::string& path);
    // Removes a file or an empty directory; true on success.
    static bool remove(const std::string& path);
    // Moves from over to, replacing an existing file atomically (readers see the old or the
    // new file, never none); true on success.
    static bool rename(const std::string& from, const std::string& to);
    // Creates the directory with permission bits 0755; true when it exists afterwards as a
    // directory. Logs "Cannot create directory %s: %s" on failure.
    static bool makeDir(const std::string& path);
    // Removes path and everything below it (children first, symbolic links not followed).
    // The first failed removal logs "Cannot remove %s: %s" and ends the walk. True when the walk
    // completed.
    static bool removeDir(const std::string& path);

    // writeBlobs with one buffer.
    static bool writeBlob(const std::string& path, const BlobPtr& buffer);
    // Writes the buffers one after another to a fresh temporary file and renames it over path.
    // False (temporary file removed, path untouched) when anything fails.
    static bool writeBlobs(const std::string& path, const std::vector<BlobPtr>& buffers);
    // The whole file as an owned blob with a zero byte after the data; empty non-null blob for
    // an empty file; null blob when the file is missing, unreadable or not a regular file.
    static BlobPtr readBlob(const std::string& path);
    // The whole file mapped read-only in place of a copy (an empty non-null blob for an empty
    // file, null as readBlob): the pages are read as they are touched and the mapping lives as
    // long as the blob or any slice of it. For files this process owns: one that another writer
    // shortens meanwhile makes a read of the lost pages fault (SIGBUS). The data is not
    // writable and has no zero byte after it.
    static BlobPtr mapBlob(const std::string& path);

    // Sum of the sizes in bytes of the entries directly in the directory (not descending);
    // entries whose status cannot be read are skipped. -1 when the directory cannot be opened.
    static int getDirSize(const std::string& path);
    // Removes every file directly in the directory whose name ends like a temporary file's
    // (".tmp" and decimal digits): what a process killed while writing left behind. Only for
    // a directory no writer uses at the time. Returns how many were removed; each is logged.
    static int removeTemporaries(const std::string& path);
    // Removes every entry directly in the directory whose last access lies more than days
    // days before now (strictly). False when the directory cannot be opened (nothing removed).
    static bool deleteExpiredFile(const std::string& path, double days);
};

}  // namespace CProxy
