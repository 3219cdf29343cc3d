#pragma once
// CProxy::HandlerContext: what one request of the proxy's server sees. Created on the first
// hook that needs it and kept in the connection's data slot until the request ends (see
// Proxy::getHandlerContext); the handlers built for the request share it by shared pointer.
// Used by one server worker thread only.
//
// Replies written by the proxy itself go through renderResponse; error replies are JSON
// objects with the single member developerMessage.

#include <sys/stat.h>
#include <cstdint>

#include <memory>
#include <string>
#include <vector>

#include "proxy/blob.h"
#include "proxy/config.h"

namespace platform::http {
class Connection;
struct Request;
}  // namespace platform::http

namespace CProxy {

class DirectoryDB;
class EmbeddedCache;

class HandlerContext {
  public:
    static const char* const contentTypeJSON;             // "application/json; charset=utf-8"
    static const char* const contentTypePlainText;        // "text/plain; charset=utf-8"
    static const char* const cacheControlNoCache;         // "no-cache"
    static const char* const cacheControlOneYear;         // "public, max-age=31536000"
    static const char* const messageNoDownloadCache;      // "There is no Download"
    static const char* const messageDropOpenFailed;       // "Drop and/or open failed"
    static const char* const messageExtractBundleFailed;  // "Extract bundle failed"
    static const char* const messageInvalidURLVers;       // "Invalid url_vers"
    static const char* const messageBadConfig;            // "Bad config"
    static const char* const messageFileReadFailed;       // "File read failed"
    static const char* const messageDownloadFailed;       // "Download failed"
    static const char* const messageInvalidURL;           // "Invalid URL"

    // config, directoryDB and embeddedCache: the Proxy's at the time the request began (kept
    // alive by this context). connection: the server's, valid for the request (nullptr: no
    // client; replies go nowhere). Null stores act as empty ones.
    HandlerContext(std::shared_ptr<const Config> config, std::shared_ptr<DirectoryDB> directoryDB,
                   std::shared_ptr<EmbeddedCache> embeddedCache,
                   platform::http::Connection* connection);
    virtual ~HandlerContext() = default;
    HandlerContext(const HandlerContext&) = delete;
    HandlerContext& operator=(const HandlerContext&) = delete;

    const Config& config() const { return *_config; }
    const std::shared_ptr<DirectoryDB>& directoryDB() const { return _directoryDB; }
    const std::shared_ptr<EmbeddedCache>& embeddedCache() const { return _embeddedCache; }
    platform::http::Connection* connection() const { return _connection; }
    // The connection's request, or nullptr without a connection.
    const platform::http::Request* requestInfo() const { return _requestInfo; }
    // The request path as the server decoded it, without the query ("" when unknown).
    std::string requestPath() const;

    // The form-decoded value of the query variable name (matched without regard to case, first
    // occurrence); "" when absent, without a query, or longer than 2047 decoded bytes.
    std::string getQSVar(const char* name) const;

    // Writes the whole reply: "HTTP/1.1 <status> <reason>", Content-Type, Content-Length (the
    // body's byte length), "Access-Control-Allow-Origin: *", Cache-Control, then the body. The
    // reason is "OK", "Bad Request" or "Internal Server Error" for 200, 400 and 500, else empty.
    // Statuses of 400 and above are logged ("Error response: %s %d %s %s").
    void renderResponse(unsigned status, const char* contentType, const char* cacheControl,
                        const char* body) const;
    // The header of such a reply for a body of contentLength bytes that the caller then writes
    // itself (a body streamed in pieces). Not logged.
    void renderResponseHeader(unsigned status, const char* contentType, const char* cacheControl,
                              uint64_t contentLength) const;

    // Resolves the requested url against baseURL (a ".ttf" URL under cdnURL is taken relative
    // to it first) into the canonical remote URL, and against cdnURL into the CDN URL ("" when
    // there is no CDN or it does not resolve). False when url does not resolve: then the 400
    // "Invalid URL" reply has been written.
    bool cacheGetRemoteURL(const std::string& url, std::string& remote, std::string& cdn) const;
    // True when remote must be downloaded: with a version, unless the stored ".ver" text equals
    // it and the file is present, or the embedded cache has remote at exactly that version;
    // without a version, only when remote is neither in "cache" nor in the embedded cache.
    bool cacheDoesDownload(const std::string& remote, const std::string& version) const;
    // The same for a caller that has opened the file already: body is its status, nullptr when
    // it is not present. The ".ver" text comes from memory while neither it nor the body
    // changed (detail/version_index.h).
    bool cacheDoesDownload(const std::string& remote, const std::string& version,
                           const struct stat* body) const;
    // Removes key from the "cache" database; true when a file was removed.
    bool CacheDelete(const std::string& key) const;

    // Standard base64 (RFC 4648, "=" padding) of length bytes at data into output, which must
    // hold 4 * ceil(length / 3) + 1 bytes; NUL-terminated.
    static void base64_encode(const unsigned char* data, size_t length, char* output);

    // Keeps buffer alive until this context is destroyed (memory handed to the server).
    void addBlobReference(const BlobPtr& buffer);

  private:
    // The head renderResponse writes before a body of contentLength bytes.
    static std::string _responseHeader(unsigned status, const char* contentType,
                                       const char* cacheControl, uint64_t contentLength);
    // cacheDoesDownload, told whether the file is present and its stored ".ver" text.
    bool _doesDownload(const std::string& remote, const std::string& version, bool inCache,
                       const std::string& stored) const;

    std::shared_ptr<const Config> _config;
    std::shared_ptr<DirectoryDB> _directoryDB;
    std::shared_ptr<EmbeddedCache> _embeddedCache;
    platform::http::Connection* _connection;
    const platform::http::Request* _requestInfo;
    std::vector<BlobPtr> _heldBuffers;
};

}  // namespace CProxy
