/*
 * Checks, downloads or deletes the assets that a request lists as url and version pairs. A
 * precache run collects the stale items in a map keyed by URL, posts those keys for a bundle,
 * receives it in a temporary file and looks each chunk up in the same map to store it. The
 * endpoints stop without replying when a list helper has already answered, which keeps it at one
 * reply per request. The request body is read once into _bodyText and serves all later variable
 * lookups.
 */
#include "proxy/multi_precache.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/http/connection.h"
#include "platform/http/form.h"
#include "proxy/bundle_parser.h"
#include "proxy/detail/key_claims.h"
#include "proxy/directory_db.h"
#include "proxy/file_utils.h"
#include "proxy/handler_context.h"
#include "proxy/http_client.h"
#include "proxy/log.h"
#include "proxy/proxy_request_handler.h"
#include "proxy/string_utils.h"
#include "proxy/uri.h"

namespace CProxy {

namespace {

// Progress sentinels, reported in all four values of the progress callback.
constexpr double kProgressSucceeded = -1;
constexpr double kProgressFailed = -2;
constexpr double kProgressExtractFailed = -3;

// The callback is set for HTTPClient as a whole, so a temporary client without credentials reaches
// the same one the download reported to.
void reportProgressSentinel(double value) {
    HTTPClient("").callProgressCallback(nullptr, value, value, value, value);
}

// The pairs of a list, or false when it does not have an even number (>= 2) of fields.
bool splitList(const std::string& list, std::vector<std::pair<std::string, std::string>>& pairs) {
    const std::vector<std::string> fields = StringUtils::split(list, ',');
    // "a,1,b,2" has 4 fields and gives (a,1) and (b,2); "a,1,b" has 3 and is refused before pairs
    // is touched.
    if (fields.size() < 2 || fields.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < fields.size(); i += 2) {
        pairs.emplace_back(fields[i], fields[i + 1]);
    }
    return true;
}

}  // namespace

MultiPrecache::MultiPrecache(std::shared_ptr<HandlerContext> context)
    : _context(std::move(context)) {}

void MultiPrecache::handleMultiPrecache() {
    _precache(false);
}

void MultiPrecache::handleMultiPrecache_progress() {
    _precache(true);
}

// Replies only when the work is done: 200 means that nothing was missing or that every chunk of
// the bundle was stored. withProgress changes the reporting, not the steps.
void MultiPrecache::_precache(bool withProgress) {
    if (_rejectWithoutConfig()) {
        return;
    }
    BundleItems items;
    bool redirect = false;
    if (!handleMultiPrecache_findMissingItems(items, redirect)) {
        return;
    }
    if (items.empty()) {
        _reply(200, "{}");
        return;
    }
    std::string bundlePath;
    if (!_download(items, bundlePath, redirect, withProgress)) {
        _reply(500, HandlerContext::messageDownloadFailed);
        return;
    }
    const bool extracted = handleMultiPrecache_extractBundle(bundlePath, items);
    // The bundle goes away whether or not extraction worked. The failed download above returns
    // without this step because it leaves no file.
    FileUtils::remove(bundlePath);
    _reply(extracted ? 200 : 500, extracted ? "{}" : HandlerContext::messageExtractBundleFailed);
}

void MultiPrecache::handleMultiPrecache_progressForAn23() {
    if (_rejectWithoutConfig()) {
        return;
    }
    BundleItems items;
    bool redirect = false;
    if (!handleMultiPrecache_findMissingItems(items, redirect)) {
        return;
    }
    // The page learns the outcome from the progress reports only.
    _reply(200, "{}");
    if (items.empty()) {
        return;
    }
    std::string bundlePath;
    // No report is needed on failure here: the download has already sent -2.
    if (!handleMultiPrecache_progressDownload(items, bundlePath, redirect)) {
        return;
    }
    // The download has already reported -1, so a listener can see -1 followed by -3. A successful
    // extraction sends nothing further.
    if (!handleMultiPrecache_extractBundle(bundlePath, items)) {
        reportProgressSentinel(kProgressExtractFailed);
    }
    FileUtils::remove(bundlePath);
}

void MultiPrecache::hasMultiPrecache() {
    if (_rejectWithoutConfig()) {
        return;
    }
    bool missing = false;
    if (!handleMultiPrecache_hasMissingItems(missing)) {
        return;
    }
    // Here 500 is also the ordinary answer when all listed items are current. An invalid list ends
    // here too, because the check leaves missing false for it.
    if (missing) {
        _reply(200, "{}");
    } else {
        _reply(500, HandlerContext::messageNoDownloadCache);
    }
}

void MultiPrecache::handleDeleteFiles() {
    if (_rejectWithoutConfig()) {
        return;
    }
    // False means that the helper has already replied, so there is no else branch.
    // handleDeleteFilesDate differs: its helper writes no reply, so both outcomes are answered
    // there.
    if (handleMultiPrecache_DeleteSpecifiedItems()) {
        _reply(200, "{}");
    }
}

void MultiPrecache::handleDeleteFilesDate() {
    if (_rejectWithoutConfig()) {
        return;
    }
    if (handleMultiPrecache_DeleteExpireItems()) {
        _reply(200, "{}");
    } else {
        _reply(500, HandlerContext::messageFileReadFailed);
    }
}

bool MultiPrecache::handleMultiPrecache_findMissingItems(BundleItems& items, bool& redirect) {
    const std::string list = _urlVers();
    redirect = _bodyVar("redirect") == "true";
    const bool force = _bodyVar("force") == "true";

    std::vector<std::pair<std::string, std::string>> pairs;
    if (!splitList(list, pairs)) {
        Log::error("Invalid url_vers: %s", list.c_str());
        _reply(400, HandlerContext::messageInvalidURLVers);
        return false;
    }
    BundleItems all;
    for (auto& [listedURL, version] : pairs) {
        BundleItem item;
        item.url = listedURL;
        // The conversion comes before the lookup and before the URL becomes a map key, so the
        // bundle request and the matching of its chunks both use the converted form.
        ProxyRequestHandler::convertSoundFile(item.url);
        item.version = version;
        if (!_context->cacheGetRemoteURL(item.url, item.remote, item.cdn)) {
            return false;
        }
        if (_context->cacheDoesDownload(item.remote, item.version)) {
            // Copied, not moved, because force mode still needs item below. If a URL is listed
            // twice and both versions need a download, the later one replaces the earlier.
            items[item.url] = item;
        }
        if (force) {
            // The key is still intact here: std::move is only a cast, and the move itself happens
            // in the assignment, after all[item.url] has been evaluated.
            all[item.url] = std::move(item);
        }
    }
    // With a stale and b current, force requests both; with both current, items stays empty and
    // nothing is downloaded.
    if (force && !items.empty()) {
        items = std::move(all);
    }
    return true;
}

bool MultiPrecache::handleMultiPrecache_download(const BundleItems& items, std::string& bundlePath,
                                                 bool redirect) {
    return _download(items, bundlePath, redirect, false);
}

bool MultiPrecache::handleMultiPrecache_progressDownload(const BundleItems& items,
                                                         std::string& bundlePath, bool redirect) {
    return _download(items, bundlePath, redirect, true);
}

bool MultiPrecache::_download(const BundleItems& items, std::string& bundlePath, bool redirect,
                              bool withProgress) {
    const int count = static_cast<int>(items.size());
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    URI uri;
    // A missing database or a base URL that does not parse is not returned at once: it runs
    // through the common failure path below, so it is logged and a progress listener still gets
    // its final -2.
    bool ready =
        db != nullptr && uri.parse(_context->config().precacheBaseURL + "get_binary_bundle");
    if (ready) {
        uri.putQueryItem("urls", StringUtils::join(ContainerUtils::keys(items), ','));
        if (redirect) {
            std::vector<std::string> versions;
            versions.reserve(items.size());
            // Walks the same map as the keys above, so the two lists line up: items b (version 2)
            // and a (version 1) give urls "a,b" and vers "1,2".
            for (const auto& entry : items) {
                versions.push_back(entry.second.version);
            }
            uri.putQueryItem("vers", StringUtils::join(versions, ','));
            uri.putQueryItem("redirect", "true");
        }
        bundlePath = FileUtils::appendTmpSuffix(db->keyToPath(DirectoryDB::dbCache, "bundle"));
    }

    Log::debug("Downloading: %d missing items", count);
    bool downloaded = false;
    if (ready) {
        HTTPClient client(_context->config().userPassword);
        client.setLimits(_context->config().maxAssetSize, _context->config().minFreeSpace);
        // The query is split off the address and passed separately as the data to post, so the
        // item list is not part of the requested URL.
        downloaded = client.download(uri.toString(URIComposeFlags::WithoutQueryAndFragment),
                                     bundlePath, uri.getQuery(), withProgress);
    }
    if (!downloaded) {
        Log::error("Download failed: %d missing items", count);
    }
    if (withProgress) {
        reportProgressSentinel(downloaded ? kProgressSucceeded : kProgressFailed);
    }
    return downloaded;
}

bool MultiPrecache::handleMultiPrecache_extractBundle(const std::string& bundlePath,
                                                      const BundleItems& items) {
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    BundleParser parser;
    if (!parser.parse(bundlePath)) {
        Log::error("Bundle parsing failed: %s", bundlePath.c_str());
        return false;
    }
    if (!db) {
        return false;
    }
    for (const BundleParser::Chunk& chunk : parser.getChunks()) {
        // Chunks are matched by URL, not by position, so their order in the bundle does not
        // matter. The service has to name them exactly as they were sent in "urls".
        const auto item = items.find(chunk.url);
        if (item == items.end()) {
            return false;
        }
        const std::string& remote = item->second.remote;
        // Body and version change together for every request of the key (see handleCache);
        // the old version goes first, so a stop half-way leaves the key stale, not wrong.
        detail::KeyClaims::Claim claim =
            detail::KeyClaims::shared().claim(db->keyToPath(DirectoryDB::dbCache, remote));
        db->remove(DirectoryDB::dbCache, remote + ".ver");
        // The version is written only if the body was stored, and it is the bundle's own version,
        // not the listed one.
        if (!db->putBlob(DirectoryDB::dbCache, remote, chunk.body) ||
            !db->putString(DirectoryDB::dbCache, remote + ".ver", chunk.version)) {
            return false;
        }
    }
    return true;
}

bool MultiPrecache::handleMultiPrecache_hasMissingItems(bool& missing) {
    missing = false;
    const std::string list = _urlVers();
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!splitList(list, pairs)) {
        Log::error("Invalid url_vers: %s", list.c_str());
        // True although the list is bad: no reply has been written yet, and the caller takes true
        // to mean that it must answer.
        return true;
    }
    for (const auto& [url, version] : pairs) {
        std::string remote;
        std::string cdn;
        if (!_context->cacheGetRemoteURL(url, remote, cdn)) {
            return false;
        }
        // The first item that needs a download settles the answer; URLs after it are not looked
        // at.
        if (_context->cacheDoesDownload(remote, version)) {
            missing = true;
            return true;
        }
    }
    return true;
}

bool MultiPrecache::handleMultiPrecache_DeleteSpecifiedItems() {
    const std::string list = _urlVers();
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!splitList(list, pairs)) {
        Log::error("Invalid url_vers: %s", list.c_str());
        _reply(500, HandlerContext::messageFileReadFailed);
        return false;
    }
    // Only the URL of a pair counts here, but the list still needs the versions to pass splitList.
    // Items are removed one by one, so those before a rejected URL are already gone when this
    // returns false.
    for (const auto& pair : pairs) {
        std::string remote;
        std::string cdn;
        if (!_context->cacheGetRemoteURL(pair.first, remote, cdn)) {
            return false;
        }
        // Keys that do not exist are skipped (CacheDelete removes nothing then).
        _context->CacheDelete(remote);
        _context->CacheDelete(remote + ".ver");
    }
    return true;
}

bool MultiPrecache::handleMultiPrecache_DeleteExpireItems() {
    const std::shared_ptr<DirectoryDB>& db = _context->directoryDB();
    const std::string name = _context->getQSVar("db_name");
    // strtol reads leading digits: "7" gives 7, while an absent or non-numeric value gives 0.
    const long days = std::strtol(_bodyVar("expired").c_str(), nullptr, 10);
    return db && db->deleteExpiredFile(name, static_cast<double>(days));
}

bool MultiPrecache::_rejectWithoutConfig() const {
    if (!_context->config().precacheBaseURL.empty()) {
        return false;
    }
    _reply(500, HandlerContext::messageBadConfig);
    return true;
}

void MultiPrecache::_reply(unsigned status, const char* body) const {
    _context->renderResponse(status, HandlerContext::contentTypeJSON,
                             HandlerContext::cacheControlNoCache, body);
}

const std::string& MultiPrecache::_body() {
    if (_bodyRead) {
        return _bodyText;
    }
    // Set before anything is read, so an absent, failed or late body is not read a second time;
    // later calls get the stored result.
    _bodyRead = true;
    platform::http::Connection* connection = _context->connection();
    const char* header = connection != nullptr ? connection->header("Content-Length") : nullptr;
    if (header == nullptr) {
        return _bodyText;
    }
    // The announced length comes from the client: it sizes the read only up to a bound.
    const unsigned long long announced = std::strtoull(header, nullptr, 10);
    // A header of "abc" parses as 0 and reads nothing; a huge number is reduced to maxBodyLength
    // before memory is reserved for it.
    const size_t length =
        announced < maxBodyLength ? static_cast<size_t>(announced) : maxBodyLength;
    _bodyText.resize(length);
    // Each read returns as soon as any bytes arrived, so the deadline is looked at between any
    // two pieces: a client that trickles its body cannot hold the worker thread beyond it.
    // Bytes the server has buffered already are copied without waiting.
    const double deadline =
        platform::HostClock::realNow() + _context->config().requestTimeoutMs / 1000.0;
    size_t total = 0;
    while (total < length) {
        const ssize_t n = connection->readBody(&_bodyText[total], length - total);
        if (n <= 0) {
            break;
        }
        total += static_cast<size_t>(n);
        // Checked only while bytes are outstanding, so a body whose last piece arrives late is
        // still accepted. With requestTimeoutMs at 2500 the deadline is 2.5 seconds after reading
        // starts.
        if (total < length && platform::HostClock::realNow() > deadline) {
            Log::error(
                "CProxy::MultiPrecache::_body(): the request body arrives too slowly; "
                "read as absent");
            // Drops the part already received, so a list cut in the middle is not acted on;
            // url_vers is then taken from the query string.
            total = 0;
            break;
        }
    }
    // Cuts off the unused tail of the buffer, which was sized for the full length before reading.
    _bodyText.resize(total);
    return _bodyText;
}

std::string MultiPrecache::_bodyVar(const char* name) {
    const std::string& body = _body();
    if (body.empty()) {
        return std::string();
    }
    std::optional<std::string> value = platform::http::formValue(body, name);
    return value ? std::move(*value) : std::string();
}

std::string MultiPrecache::_urlVers() {
    std::string list = _bodyVar("url_vers");
    // A url_vers that is present but empty in the body counts as absent.
    return list.empty() ? _context->getQSVar("url_vers") : list;
}

}  // namespace CProxy
