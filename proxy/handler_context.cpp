/*
 * Provides the steps that request handlers share: reading the path and query, turning the
 * requested URL into a cache key, deciding whether a download is needed, and writing HTTP replies.
 * cacheGetRemoteURL comes first, because the remote URL it produces is the key that
 * cacheDoesDownload looks up in both the directory database and the embedded cache. Without a
 * connection the request reads as empty and replies are dropped, while either store may be null
 * and then counts as holding nothing.
 */
#include "proxy/handler_context.h"

#include <cstring>
#include <optional>
#include <utility>

#include "platform/http/connection.h"
#include "platform/http/form.h"
#include "platform/http/status.h"
#include "proxy/detail/version_index.h"
#include "proxy/directory_db.h"
#include "proxy/embedded_cache.h"
#include "proxy/log.h"
#include "proxy/string_utils.h"
#include "proxy/uri.h"

namespace CProxy {

const char* const HandlerContext::contentTypeJSON = "application/json; charset=utf-8";
const char* const HandlerContext::contentTypePlainText = "text/plain; charset=utf-8";
const char* const HandlerContext::cacheControlNoCache = "no-cache";
// 365 * 24 * 60 * 60 = 31536000 seconds.
const char* const HandlerContext::cacheControlOneYear = "public, max-age=31536000";
// The messages are complete JSON texts, to be sent unchanged as a body with contentTypeJSON.
const char* const HandlerContext::messageNoDownloadCache =
    "{\"developerMessage\":\"There is no Download\"}";
const char* const HandlerContext::messageDropOpenFailed =
    "{\"developerMessage\":\"Drop and/or open failed\"}";
const char* const HandlerContext::messageExtractBundleFailed =
    "{\"developerMessage\":\"Extract bundle failed\"}";
const char* const HandlerContext::messageInvalidURLVers =
    "{\"developerMessage\":\"Invalid url_vers\"}";
const char* const HandlerContext::messageBadConfig = "{\"developerMessage\":\"Bad config\"}";
const char* const HandlerContext::messageFileReadFailed =
    "{\"developerMessage\":\"File read failed\"}";
const char* const HandlerContext::messageDownloadFailed =
    "{\"developerMessage\":\"Download failed\"}";
const char* const HandlerContext::messageInvalidURL = "{\"developerMessage\":\"Invalid URL\"}";

namespace {

// Longest decoded query value taken; longer ones read as absent.
constexpr size_t kMaxQueryValue = 2047;

}  // namespace

// A null config is replaced by a default one, so the other methods dereference _config without a
// check. The connection is held as a plain pointer and _requestInfo points to its request, so the
// connection must outlive this object.
HandlerContext::HandlerContext(std::shared_ptr<const Config> config,
                               std::shared_ptr<DirectoryDB> directoryDB,
                               std::shared_ptr<EmbeddedCache> embeddedCache,
                               platform::http::Connection* connection)
    : _config(config ? std::move(config) : std::make_shared<const Config>()),
      _directoryDB(std::move(directoryDB)),
      _embeddedCache(std::move(embeddedCache)),
      _connection(connection),
      _requestInfo(connection != nullptr ? &connection->request() : nullptr) {}

std::string HandlerContext::requestPath() const {
    if (_requestInfo == nullptr || _requestInfo->path == nullptr) {
        return std::string();
    }
    return _requestInfo->path;
}

std::string HandlerContext::getQSVar(const char* name) const {
    if (_requestInfo == nullptr || _requestInfo->query == nullptr) {
        return std::string();
    }
    std::optional<std::string> value = platform::http::formValue(_requestInfo->query, name);
    // A missing name, an empty value and a value of 2048 bytes or more all give "", so callers
    // cannot tell them apart. An overlong value is dropped rather than cut, since a shortened URL
    // would name another asset.
    if (!value || value->size() > kMaxQueryValue) {
        return std::string();
    }
    return std::move(*value);
}

// The body must be zero-terminated text, because its length is taken with strlen; binary data
// needs renderResponseHeader and a separate write. Header and body go out in a single write call.
void HandlerContext::renderResponse(unsigned status, const char* contentType,
                                    const char* cacheControl, const char* body) const {
    const char* reason = platform::http::reasonPhrase(static_cast<int>(status));
    size_t length = std::strlen(body);
    if (status >= 400) {
        Log::error("Error response: %s %d %s %s", requestPath().c_str(), static_cast<int>(status),
                   reason, body);
    }
    if (_connection != nullptr) {
        _connection->write(_responseHeader(status, contentType, cacheControl, length),
                           std::string_view(body, length));
    }
}

// Announces contentLength but sends no body: where the reply carries one, the caller has to write
// exactly that many bytes afterwards.
void HandlerContext::renderResponseHeader(unsigned status, const char* contentType,
                                          const char* cacheControl, uint64_t contentLength) const {
    if (_connection != nullptr) {
        _connection->write(_responseHeader(status, contentType, cacheControl, contentLength));
    }
}

// The cast to unsigned long long matches %llu on platforms where uint64_t is a different type.
std::string HandlerContext::_responseHeader(unsigned status, const char* contentType,
                                            const char* cacheControl, uint64_t contentLength) {
    return StringUtils::format(
        "HTTP/1.1 %u %s\r\nContent-Type: %s\r\nContent-Length: %llu\r\n"
        "Access-Control-Allow-Origin: *\r\nCache-Control: %s\r\n\r\n",
        status, platform::http::reasonPhrase(static_cast<int>(status)), contentType,
        static_cast<unsigned long long>(contentLength), cacheControl);
}

// On false the 400 reply has already been written, so the caller must not answer again. cdn is
// left untouched when no CDN is configured or the URL does not resolve against it, and the result
// is still true; a caller should therefore pass in an empty string.
bool HandlerContext::cacheGetRemoteURL(const std::string& url, std::string& remote,
                                       std::string& cdn) const {
    const Config& config = *_config;
    std::shared_ptr<URI> uri;
    // A decoded NUL byte is no URI character; the parser would stop at it and answer for a
    // shorter URL than the one asked for.
    if (url.find('\0') == std::string::npos) {
        // A font requested by its CDN address is keyed under baseURL, so both spellings share one
        // cache entry. With a cdnURL of 20 characters, a matching URL of 30 has its last 10
        // resolved against baseURL. The size test guarantees that something remains after the
        // prefix.
        if (StringUtils::endsWith(url, ".ttf") && !config.cdnURL.empty() &&
            url.size() > config.cdnURL.size() && StringUtils::startsWith(url, config.cdnURL)) {
            std::string rest = url.substr(config.cdnURL.size());
            uri = URI::resolveURL(config.baseURL, rest.empty() ? url : rest);
        } else {
            uri = URI::resolveURL(config.baseURL, url);
        }
    }
    if (!uri) {
        Log::error("Invalid URL: %s", url.c_str());
        renderResponse(400, contentTypeJSON, cacheControlNoCache, messageInvalidURL);
        return false;
    }
    remote = uri->toString(URIComposeFlags::All);
    Log::debug("Requested URL: %s", remote.c_str());

    if (!config.cdnURL.empty()) {
        std::shared_ptr<URI> cdnURI = URI::resolveURL(config.cdnURL, url);
        if (cdnURI) {
            cdn = cdnURI->toString(URIComposeFlags::All);
            Log::debug("Requested CDN URL: %s", cdn.c_str());
        }
    }
    return true;
}

// Queries the database directly, and reads the version text only when the body exists and a
// version was asked for.
bool HandlerContext::cacheDoesDownload(const std::string& remote,
                                       const std::string& version) const {
    const bool inCache = _directoryDB && _directoryDB->exists(DirectoryDB::dbCache, remote);
    const std::string stored = inCache && !version.empty()
                                   ? _directoryDB->getString(DirectoryDB::dbCache, remote + ".ver")
                                   : std::string();
    return _doesDownload(remote, version, inCache, stored);
}

// Takes the cached body's file status from the caller, null meaning not cached, which saves the
// existence check. The version text comes through the version index, which is handed a callback
// that reads it from the database.
bool HandlerContext::cacheDoesDownload(const std::string& remote, const std::string& version,
                                       const struct stat* body) const {
    std::string stored;
    if (body != nullptr && !version.empty() && _directoryDB) {
        const std::string versionKey = remote + ".ver";
        stored = detail::VersionIndex::lookup(
            _directoryDB->keyToPath(DirectoryDB::dbCache, versionKey), *body,
            [&] { return _directoryDB->getString(DirectoryDB::dbCache, versionKey); });
    }
    return _doesDownload(remote, version, body != nullptr, stored);
}

// True means that no local copy will do. With a version, a copy must match it exactly: if "2" is
// asked, "1" is stored and the package lists "2", the result is false; if "3" is asked, it is
// true. Without a version, a copy of whatever age is enough.
bool HandlerContext::_doesDownload(const std::string& remote, const std::string& version,
                                   bool inCache, const std::string& stored) const {
    if (!version.empty()) {
        // A body without a version text has stored "", which cannot equal the non-empty version,
        // so it is not taken as fresh.
        if (stored == version && inCache) {
            Log::debug("Hit fresh cache: %s ver=%s", remote.c_str(), version.c_str());
            return false;
        }
        return !(_embeddedCache && _embeddedCache->exists(remote, version));
    }
    if (!inCache && !(_embeddedCache && _embeddedCache->exists(remote))) {
        return true;
    }
    Log::debug("Hit fresh/non-fresh cache: %s", remote.c_str());
    return false;
}

// Removes just the given key; the version text lives under its own key, with ".ver" appended, and
// needs its own call. False covers both a missing entry and a failed removal.
bool HandlerContext::CacheDelete(const std::string& key) const {
    if (!_directoryDB || !_directoryDB->exists(DirectoryDB::dbCache, key)) {
        return false;
    }
    if (!_directoryDB->remove(DirectoryDB::dbCache, key)) {
        return false;
    }
    Log::debug("delete cached file: %s", key.c_str());
    return true;
}

// output must have room for 4 * ((length + 2) / 3) + 1 bytes, including the final zero: 5 input
// bytes need 9.
void HandlerContext::base64_encode(const unsigned char* data, size_t length, char* output) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t in = 0;
    char* out = output;
    // in advances by 3 only while at least 3 bytes remain, so length - in cannot wrap below zero.
    // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    while (length - in >= 3) {
        unsigned v = (unsigned{data[in]} << 16) | (unsigned{data[in + 1]} << 8) | data[in + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
        in += 3;
    }
    // One byte left over fills two characters, the missing bits being zero: "M" gives 19, 16 and
    // thus "TQ==".
    if (length - in == 1) {
        unsigned v = unsigned{data[in]} << 16;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (length - in == 2) {
        // Two bytes fill three characters: "Ma" gives 19, 22, 4 and thus "TWE=".
        unsigned v = (unsigned{data[in]} << 16) | (unsigned{data[in + 1]} << 8);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
    *out = '\0';
}

// The stored copy keeps the bytes alive after the caller's own handle is gone, for as long as the
// context holds it.
void HandlerContext::addBlobReference(const BlobPtr& buffer) {
    _heldBuffers.push_back(buffer);
}

}  // namespace CProxy
