#include "proxy/proxy_request_handler.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/http/connection.h"
#include "platform/http/form.h"
#include "proxy/detail/file_reply.h"
#include "proxy/detail/key_claims.h"
#include "proxy/detail/streamed_reply.h"
#include "proxy/detail/style_sheet.h"
#include "proxy/directory_db.h"
#include "proxy/embedded_cache.h"
#include "proxy/file_utils.h"
#include "proxy/handler_context.h"
#include "proxy/http_client.h"
#include "proxy/log.h"
#include "proxy/ports.h"
#include "proxy/proxy.h"
#include "proxy/uri.h"

namespace CProxy {

namespace {

// A request path that names one file directly in the database directory: "/" and one name
// without separators that is not "." or "..". The server has already percent-decoded the
// path once, so encoded slashes, backslashes and dots are caught here too.
bool isPlainFileRequest(const std::string& path) {
    if (path.size() < 2 || path[0] != '/') {
        return false;
    }
    std::string name = path.substr(1);
    return name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Bytes encoded per piece of a streamed base64 reply: a multiple of 3, so that only the last
// piece carries padding.
constexpr size_t kBase64Piece = 48 * 1024;

// The request target's path, percent-decoded once with its dot segments kept ("" for a target
// that is not a path).
std::string askedPath(const std::string& target) {
    if (target.empty() || target[0] != '/') {
        return std::string();
    }
    return platform::http::percentDecode(target.substr(0, target.find('?')));
}

void writeBase64Piece(platform::http::Connection* conn, const char* data, size_t length,
                      char* text) {
    HandlerContext::base64_encode(reinterpret_cast<const unsigned char*>(data), length, text);
    conn->write(std::string_view(text, 4 * ((length + 2) / 3)));
}

}  // namespace

ProxyRequestHandler::ProxyRequestHandler(std::shared_ptr<HandlerContext> context)
    : _context(std::move(context)) {}

int ProxyRequestHandler::dispatch() {
    using Handler = void (ProxyRequestHandler::*)();
    struct Route {
        const char* path;
        Handler handler;
    };
    static const Route kRoutes[] = {
        {"/cache", &ProxyRequestHandler::handleCache},
        {"/multi_precache", &ProxyRequestHandler::handleMultiPrecache},
        {"/multi_precache_progress", &ProxyRequestHandler::handleMultiPrecache_progress},
        {"/multi_precache_progressForAn23",
         &ProxyRequestHandler::handleMultiPrecache_progressForAn23},
        {"/drop_open_database", &ProxyRequestHandler::handleDropOpenDatabase},
        {"/ping", &ProxyRequestHandler::handlePing},
        {"/check_precache", &ProxyRequestHandler::hasMultiPrecache},
        {"/get_precache_size", &ProxyRequestHandler::handleGetDatabaseSize},
        {"/delete_specified_iles", &ProxyRequestHandler::handleDeleteFiles},
        {"/delete_expired_files", &ProxyRequestHandler::handleDeleteFilesDate},
        {"/get_remain_size", &ProxyRequestHandler::handleGetRemainSize},
    };
    const std::string path = _context->requestPath();
    for (const Route& route : kRoutes) {
        if (path == route.path) {
            (this->*route.handler)();
            return 1;
        }
    }
    // The proxy answers unclaimed paths itself instead of handing them to the server's file
    // handling, which would run server-side scripts (CGI, SSI) found among downloaded files.
    handleFile();
    return 1;
}

void ProxyRequestHandler::handlePing() {
    _context->renderResponse(200, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache, "{}");
}

void ProxyRequestHandler::handleDropOpenDatabase() {
    const std::string name = _context->getQSVar("db_name");
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    const bool accepted = name == DirectoryDB::dbCache || name == DirectoryDB::dbDocument;
    if (accepted && db && db->dropDatabase(name) && db->openDatabase(name)) {
        handlePing();
        return;
    }
    _context->renderResponse(500, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache,
                             HandlerContext::messageDropOpenFailed);
}

void ProxyRequestHandler::handleGetDatabaseSize() {
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    const int size = db ? db->getDatabaseSize(_context->getQSVar("db_name")) : -1;
    if (size < 0) {
        _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                 HandlerContext::cacheControlNoCache,
                                 HandlerContext::messageFileReadFailed);
        return;
    }
    char body[64];
    std::snprintf(body, sizeof body, "{\"size\":%d}", size);
    _context->renderResponse(200, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache, body);
}

void ProxyRequestHandler::handleGetRemainSize() {
    // The space still free for the database ("cache" unless db_name names "document"), as
    // the file system reports it to an unprivileged writer.
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    const std::string name = _context->getQSVar("db_name") == DirectoryDB::dbDocument
                                 ? DirectoryDB::dbDocument
                                 : DirectoryDB::dbCache;
    struct statvfs status;
    if (!db || ::statvfs(db->dbNameToAbsDir(name).c_str(), &status) != 0) {
        _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                 HandlerContext::cacheControlNoCache,
                                 HandlerContext::messageFileReadFailed);
        return;
    }
    const unsigned long long remain =
        static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
    char body[64];
    std::snprintf(body, sizeof body, "{\"size\":%llu}", remain);
    _context->renderResponse(200, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache, body);
}

void ProxyRequestHandler::convertSoundFile(std::string& url) {
    static const char kPrefix[] = "sound:";
    if (url.rfind(kPrefix, 0) == 0) {
        url = url.substr(sizeof kPrefix - 1) + ".caf";
    }
}

std::string ProxyRequestHandler::handleCache_getRemoteVer() const {
    std::string version = _context->getQSVar("ver");
    const std::string cssOperator = _context->getQSVar("css_operator");
    if (!cssOperator.empty()) {
        version += "&css_operator=" + cssOperator;
    }
    return version;
}

void ProxyRequestHandler::handleCache() {
    std::string url = _context->getQSVar("url");
    convertSoundFile(url);
    std::string remote;
    std::string cdn;
    if (!_context->cacheGetRemoteURL(url, remote, cdn)) {
        return;
    }
    std::string version = handleCache_getRemoteVer();
    // Scripts are versioned by "ver" alone; the style-sheet operator does not apply to them.
    if (remote.find(".js", 1) != std::string::npos) {
        version = version.substr(0, version.find('&'));
    }
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    const std::shared_ptr<EmbeddedCache>& embedded = _context->embeddedCache();
    const std::string path = db ? db->keyToPath(DirectoryDB::dbCache, remote) : std::string();
    // From the freshness test to opening the file to answer with, no request of this key
    // changes it: a request for another version cannot slip its body under this one's version
    // or replace the file before this reply has it open, and requests for a missing asset
    // wait for the one download and are answered from it. A request that finds the key fresh
    // only reads it and shares the claim with other readers; one that must change it (download
    // it, or remove a stale copy) takes the claim alone and looks again, since the key may
    // have changed while it waited. A request that holds the key as its only reader keeps the
    // claim and takes it alone at once: then nothing changed the key and its look stands.
    detail::KeyClaims::Claim claim;
    detail::OpenedFile file;
    bool mustDownload = false;
    bool staleCopy = false;
    for (const bool alone : {false, true}) {
        if (!path.empty()) {
            if (alone && claim.upgrade()) {
                break;
            }
            claim.release();
            claim = alone ? detail::KeyClaims::shared().claim(path)
                          : detail::KeyClaims::shared().claimShared(path);
        }
        // The file is opened once: its descriptor tells whether it is present and then serves
        // size, validators and body. It is opened again only when it was replaced or removed.
        file = path.empty() ? detail::OpenedFile() : detail::OpenedFile(path);
        mustDownload =
            _context->cacheDoesDownload(remote, version, file.isOpen() ? &file.status() : nullptr);
        // Fresh only through the package: a downloaded copy of another version would be served
        // in its place (disk files win over embedded ones), so it goes.
        staleCopy = !mustDownload && !version.empty() && db && embedded &&
                    embedded->exists(remote, version) &&
                    db->getString(DirectoryDB::dbCache, remote + ".ver") != version;
        if (!mustDownload && !staleCopy) {
            break;
        }
    }
    bool replaced = mustDownload;
    if (staleCopy) {
        _context->CacheDelete(remote);
        db->remove(DirectoryDB::dbCache, remote + ".ver");
        replaced = true;
    }
    // Without a copy to fall back on, the body goes to the client while it is stored, unless
    // the reply is something else than the file as downloaded.
    std::unique_ptr<detail::StreamedReply> stream;
    if (mustDownload && !file.isOpen() && _isStreamable(remote)) {
        const platform::http::Request* info = _context->requestInfo();
        const bool http11 = info != nullptr && std::strcmp(info->httpVersion, "1.1") == 0;
        stream = std::make_unique<detail::StreamedReply>(_context->connection(), path, http11);
    }
    const bool failed = mustDownload && !_download(remote, version, path, cdn, stream.get());
    if (stream && stream->begun() && (!failed || stream->sent())) {
        if (!failed) {
            // The reply ended as soon as the body was stored, before its version was recorded;
            // the file's status is looked up here only when the download could not tell it.
            struct stat status;
            const bool stored = !stream->finished() && ::stat(path.c_str(), &status) == 0;
            stream->finish(stored ? &status : nullptr);
            _announceScriptOrStyle(path);
        }
        // A failure leaves the reply short of its length (or its last chunk): the server
        // closes the connection when the handler returns.
        return;
    }
    if (replaced && !path.empty()) {
        file = detail::OpenedFile(path);
    }
    claim.release();
    _respond(failed, path, file);
}

bool ProxyRequestHandler::_isStreamable(const std::string& remote) const {
    const platform::http::Request* info = _context->requestInfo();
    const std::shared_ptr<EmbeddedCache>& embedded = _context->embeddedCache();
    const int op = std::atoi(_context->getQSVar("css_operator").c_str());
    return info != nullptr && std::strcmp(info->method, "GET") == 0 && (op & 1) == 0 &&
           _context->getQSVar("precache") != "1" && _context->getQSVar("encoding") != "base64" &&
           _context->connection()->header("Range") == nullptr &&
           !(embedded && embedded->exists(remote));
}

void ProxyRequestHandler::_announceScriptOrStyle(const std::string& path) {
    if (path.find(".js", 1) != std::string::npos || path.find(".css", 1) != std::string::npos) {
        Proxy::cproxyCallback();
    }
}

bool ProxyRequestHandler::handleCache_download(const std::string& remote,
                                               const std::string& version, const std::string& path,
                                               const std::string& cdn) {
    return _download(remote, version, path, cdn, nullptr);
}

bool ProxyRequestHandler::_download(const std::string& remote, const std::string& version,
                                    const std::string& path, const std::string& cdn,
                                    DownloadObserver* observer) {
    Log::debug("Downloading: %s ver=%s", remote.c_str(), version.c_str());
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    if (!db || path.empty()) {
        return false;
    }
    HTTPClient client(_context->config().userPassword);
    client.setLimits(_context->config().maxAssetSize, _context->config().minFreeSpace);
    const std::string& source = cdn.empty() ? remote : cdn;
    std::string downloadURL = source;
    if (!version.empty()) {
        URI uri;
        if (!uri.parse(source)) {
            Log::error("Download failed: %s", source.c_str());
            return false;
        }
        uri.putQueryItem("ver", version);
        downloadURL = uri.toString(URIComposeFlags::All);
    }
    // The download goes to a name of this request's own and is moved into place with its
    // version only once it is complete (and, for a style sheet to rewrite, rewritten from
    // there, so that its references are never rewritten twice).
    const int op = std::atoi(_context->getQSVar("css_operator").c_str());
    const bool rewrite = (op & 1) != 0;
    const std::string versionKey = remote + ".ver";
    if (observer != nullptr && !rewrite) {
        // A streamed download has no body to keep: any version text left without one goes
        // first, then the body lands under its own name from the client's temporary file (the
        // reply ends right then), then its version. A kill in between leaves the key stale,
        // never wrong; under the key's claim no request of this process sees the two apart.
        db->remove(DirectoryDB::dbCache, versionKey);
        if (!client.download(downloadURL, path, std::string(), false, observer)) {
            Log::error("Download failed: %s", downloadURL.c_str());
            return false;
        }
        return _storeVersion(remote, version);
    }
    const std::string target = FileUtils::appendTmpSuffix(path);
    if (!client.download(downloadURL, target, std::string(), false, observer)) {
        Log::error("Download failed: %s", downloadURL.c_str());
        return false;
    }
    // The old version goes before the new body comes: a process killed in between leaves the
    // key stale (downloaded again), never a body under another version's text.
    db->remove(DirectoryDB::dbCache, versionKey);

    if (rewrite) {
        BlobPtr data = FileUtils::readBlob(target);
        if (!data) {
            FileUtils::remove(target);
            return false;
        }
        // References lead back to this proxy's first port (the default one unless configured).
        const Proxy* server = _context->connection()
                                  ? static_cast<const Proxy*>(_context->connection()->userData())
                                  : nullptr;
        const int proxyPort =
            server && server->boundPort(0) > 0 ? server->boundPort(0) : kProxyPort;
        std::vector<BlobPtr> pieces;
        if (!detail::rewriteStyleSheet(remote, cdn, data, op, proxyPort, pieces)) {
            Log::error("CSS modification failed");
            // The sheet stays as downloaded; without its version it is fetched again.
            FileUtils::rename(target, path);
            return false;
        }
        const bool stored = db->putBlobs(DirectoryDB::dbCache, remote, pieces);
        FileUtils::remove(target);
        if (!stored) {
            return false;
        }
    } else if (!FileUtils::rename(target, path)) {
        FileUtils::remove(target);
        return false;
    }

    return _storeVersion(remote, version);
}

bool ProxyRequestHandler::_storeVersion(const std::string& remote, const std::string& version) {
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    if (!db || !db->putString(DirectoryDB::dbCache, remote + ".ver", version)) {
        return false;
    }
    Log::debug("Download succeeded: %s ver=%s", remote.c_str(), version.c_str());
    return true;
}

void ProxyRequestHandler::handleCache_respond(bool failed, const std::string& path) {
    _respond(failed, path, path.empty() ? detail::OpenedFile() : detail::OpenedFile(path));
}

void ProxyRequestHandler::_respond(bool failed, const std::string& path,
                                   const detail::OpenedFile& file) {
    const bool failOnError = _context->getQSVar("fail_on_download_error") == "1";
    if (_context->getQSVar("precache") == "1") {
        if (failed) {
            _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                     HandlerContext::cacheControlNoCache,
                                     HandlerContext::messageDownloadFailed);
        } else {
            handlePing();
        }
        return;
    }

    if (_context->getQSVar("encoding") == "base64") {
        if (failed) {
            _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                     HandlerContext::cacheControlNoCache,
                                     HandlerContext::messageDownloadFailed);
            return;
        }
        _sendBase64(path, file);
        return;
    }

    if (failOnError && failed) {
        _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                 HandlerContext::cacheControlNoCache,
                                 HandlerContext::messageDownloadFailed);
        return;
    }

    _announceScriptOrStyle(path);
    if (!detail::sendOpenedFile(_context->connection(), path, file)) {
        _sendFile(path);
    }
}

void ProxyRequestHandler::_sendBase64(const std::string& path, const detail::OpenedFile& file) {
    platform::http::Connection* conn = _context->connection();
    // The text goes out piece by piece: a large file is never held whole, nor its encoding.
    std::unique_ptr<char[]> text(new char[4 * (kBase64Piece / 3) + 1]);
    if (file.isOpen()) {
        const auto size = static_cast<uint64_t>(file.status().st_size);
        _context->renderResponseHeader(200, HandlerContext::contentTypePlainText,
                                       HandlerContext::cacheControlOneYear, 4 * ((size + 2) / 3));
        std::unique_ptr<char[]> piece(new char[kBase64Piece]);
        uint64_t offset = 0;
        while (offset < size && conn != nullptr) {
            // A full piece unless the file ends: pread may return less, so read until it is full.
            const uint64_t want = size - offset < kBase64Piece ? size - offset : kBase64Piece;
            size_t have = 0;
            while (have < want) {
                const ssize_t n = ::pread(file.fd(), piece.get() + have, want - have,
                                          static_cast<off_t>(offset + have));
                if (n <= 0) {
                    return;  // the length is announced: the client sees a short reply
                }
                have += static_cast<size_t>(n);
            }
            writeBase64Piece(conn, piece.get(), have, text.get());
            offset += have;
        }
        return;
    }
    BlobPtr data;
    if (_context->embeddedCache()) {
        data = _context->embeddedCache()->readBlob(DirectoryDB::pathToKey(path));
    }
    if (!data) {
        _context->renderResponse(500, HandlerContext::contentTypeJSON,
                                 HandlerContext::cacheControlNoCache,
                                 HandlerContext::messageFileReadFailed);
        return;
    }
    const size_t size = data.length();
    _context->renderResponseHeader(200, HandlerContext::contentTypePlainText,
                                   HandlerContext::cacheControlOneYear, 4 * ((size + 2) / 3));
    for (size_t offset = 0; offset < size && conn != nullptr; offset += kBase64Piece) {
        const size_t length = size - offset < kBase64Piece ? size - offset : kBase64Piece;
        writeBase64Piece(conn, data.data() + offset, length, text.get());
    }
}

void ProxyRequestHandler::handleFile() {
    const platform::http::Request* info = _context->requestInfo();
    // The path decoded as asked, before the server removed dot segments, so that "/a/../b" is
    // seen as it was sent.
    const std::string path = info != nullptr ? askedPath(info->uri) : std::string();
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    if (!isPlainFileRequest(path) || !db) {
        _context->renderResponse(400, HandlerContext::contentTypeJSON,
                                 HandlerContext::cacheControlNoCache,
                                 HandlerContext::messageInvalidURL);
        return;
    }
    _sendFile(db->dbNameToAbsDir(DirectoryDB::dbCache) + path);
}

void ProxyRequestHandler::_sendFile(const std::string& path) {
    platform::http::Connection* conn = _context->connection();
    if (!path.empty() && detail::sendDiskFile(conn, path)) {
        return;
    }
    size_t length = 0;
    const char* data = path.empty() ? nullptr : Proxy::openFileHandler(conn, path.c_str(), &length);
    if (data == nullptr) {
        detail::sendFileNotFound(conn);
        return;
    }
    const std::shared_ptr<EmbeddedCache>& embedded = _context->embeddedCache();
    detail::sendMemoryFile(conn, path, data, length, embedded ? embedded->getLastModified() : 0);
}

bool ProxyRequestHandler::_rejectWithoutPrecacheConfig() {
    if (!_context->config().precacheBaseURL.empty()) {
        return false;
    }
    _context->renderResponse(500, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache, HandlerContext::messageBadConfig);
    return true;
}

ProxyOpenFileHandler::ProxyOpenFileHandler(std::shared_ptr<HandlerContext> context)
    : _context(std::move(context)) {}

const char* ProxyOpenFileHandler::handle(const char* path, size_t* length) {
    if (path == nullptr || FileUtils::exists(path)) {
        return nullptr;
    }
    const std::shared_ptr<EmbeddedCache>& embedded = _context->embeddedCache();
    if (!embedded) {
        return nullptr;
    }
    BlobPtr data = embedded->readBlob(DirectoryDB::pathToKey(path));
    if (!data) {
        return nullptr;
    }
    _context->addBlobReference(data);
    *length = data.length();
    return data.data();
}

}  // namespace CProxy
