#pragma once
// CProxy::ProxyRequestHandler: answers one request of the proxy's server, on the worker thread
// that runs it. Built on the stack on the request's context; keeps no state between requests
// (everything that persists is in the directory database: asset files and their ".ver" files).
//
// Endpoints (request path compared as a whole, case-sensitively; the method is not examined):
//   "/cache"                            an asset: from the cache, the embedded cache or a fresh
//                                       download ("url", "ver", "css_operator", "precache",
//                                       "encoding", "fail_on_download_error")
//   "/multi_precache", "/multi_precache_progress", "/multi_precache_progressForAn23",
//   "/check_precache", "/delete_specified_iles", "/delete_expired_files"
//                                       precache and maintenance over lists of assets
//   "/drop_open_database"               empties a database ("db_name": "cache" or "document")
//   "/ping"                             200 "{}"
//   "/get_precache_size"                200 {"size":<bytes of the database's files>}
//   "/get_remain_size"                  200 {"size":<bytes free for the database>}
//   any other path                      the file of that name directly in the "cache" database
//                                       directory, or from the embedded cache; a path that
//                                       names anything else (sub-paths, "..", backslashes) is
//                                       refused with 400 "Invalid URL".
// Every request gets exactly one reply. A "/cache" download of an asset without any copy to
// fall back on streams the body to the client as it arrives; should the download fail after
// the reply began, the reply is cut short (detail/streamed_reply.h).

#include <memory>
#include <string>

namespace CProxy {

class HandlerContext;
class DownloadObserver;
namespace detail {
class OpenedFile;
}

class ProxyRequestHandler {
  public:
    explicit ProxyRequestHandler(std::shared_ptr<HandlerContext> context);

    // Runs the endpoint of the request path; 1 once the request has been answered.
    int dispatch();

    void handleCache();
    void handleMultiPrecache();
    void handleMultiPrecache_progress();
    void handleMultiPrecache_progressForAn23();
    void handleDropOpenDatabase();
    void handlePing();
    void hasMultiPrecache();
    void handleGetDatabaseSize();
    void handleDeleteFiles();
    void handleDeleteFilesDate();
    void handleGetRemainSize();
    // A path no endpoint claims: served as a file of the "cache" database directory.
    void handleFile();

    // "ver", followed by "&css_operator=" and its value when that is non-empty.
    std::string handleCache_getRemoteVer() const;
    // "sound:<name>" becomes "<name>.caf"; any other URL stays.
    static void convertSoundFile(std::string& url);
    // Downloads remote (or cdn when non-empty; with "ver" set in its query when version is
    // non-empty) into path, rewrites style sheets when css_operator asks for it, and records
    // version under remote + ".ver". False on any failure; an older copy then stays in place.
    bool handleCache_download(const std::string& remote, const std::string& version,
                              const std::string& path, const std::string& cdn);
    // The reply of "/cache" for the file at path, after a download that failed or not.
    // "encoding=base64" replies are streamed: the file is never held in memory whole.
    void handleCache_respond(bool failed, const std::string& path);

  private:
    // handleCache_download, with observer (may be nullptr) seeing the body as it is stored.
    bool _download(const std::string& remote, const std::string& version, const std::string& path,
                   const std::string& cdn, DownloadObserver* observer);
    // Records version as remote's ".ver" text once its body is in place.
    bool _storeVersion(const std::string& remote, const std::string& version);
    // The reply to this "/cache" request is the downloaded file as it arrives: a plain GET of
    // the whole file (no Range), not rewritten, not base64, not a precache, and no embedded copy
    // to fall back on.
    bool _isStreamable(const std::string& remote) const;
    // Tells the host when a script or style sheet is served.
    static void _announceScriptOrStyle(const std::string& path);
    // handleCache_respond with the file at path already opened (or not open when missing).
    void _respond(bool failed, const std::string& path, const detail::OpenedFile& file);
    // 200 with the base64 text of the opened file, else of the embedded file for path's key;
    // 500 "File read failed" when there is neither.
    void _sendBase64(const std::string& path, const detail::OpenedFile& file);
    // Sends the file at path: from disk, else from the embedded cache, else 404.
    void _sendFile(const std::string& path);
    // Answers 500 "Bad config" and returns true while no bundle service is configured.
    bool _rejectWithoutPrecacheConfig();

    std::shared_ptr<HandlerContext> _context;
};

// Serves the files of the embedded cache from memory when they are not on disk.
class ProxyOpenFileHandler {
  public:
    explicit ProxyOpenFileHandler(std::shared_ptr<HandlerContext> context);

    // nullptr when a file exists at path (read it from disk) or the embedded cache has nothing
    // under the key that path's last component decodes to. Otherwise the embedded bytes, held
    // by the context until the request ends, with *length set to their byte count.
    const char* handle(const char* path, size_t* length);

  private:
    std::shared_ptr<HandlerContext> _context;
};

}  // namespace CProxy
