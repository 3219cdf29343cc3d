#pragma once
// CProxy::MultiPrecache: the endpoints that work on lists of assets, for one request on the
// server worker thread that runs it (built by ProxyRequestHandler's dispatch on the request's
// context, used once, then dropped).
//
//   "/multi_precache", "/multi_precache_progress", "/multi_precache_progressForAn23"
//       brings every listed asset that is missing or stale up to date with one POST to the
//       bundle service (precacheBaseURL + "get_binary_bundle") and stores the chunks of the
//       bundle it answers in the "cache" database, each with its version
//   "/check_precache"          200 "{}" when a listed asset needs a download
//   "/delete_specified_iles"   removes the listed assets and their versions
//   "/delete_expired_files"    removes the files of a database not accessed for "expired" days
//
// The list ("url_vers") is url1,ver1,url2,ver2,... taken from the form-encoded request body
// when the request has a Content-Length and the body has a non-empty url_vers, otherwise from
// the query string. "redirect" and "force" ("true" switches them on) and "expired" (days) are
// read from the body only. Every endpoint answers 500 "Bad config" while no bundle service is
// configured, and every request gets exactly one reply (JSON, "no-cache").
//
// Progress: the progress variants report through the HTTP client's progress callback: all
// values 0 when the download starts, then the transfer's bytes, and at the end -1 in all four
// values after a successful download, -2 after a failed one, and, for
// "/multi_precache_progressForAn23" (which answers 200 before it downloads), -3 when the
// bundle cannot be extracted.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CProxy {

class HandlerContext;

class MultiPrecache {
  public:
    // One listed asset.
    struct BundleItem {
        std::string url;      // as listed, after the "sound:" conversion
        std::string remote;   // its canonical remote URL: the cache key
        std::string version;  // as listed
        std::string cdn;      // its CDN URL (not used for bundles)
    };
    // Items by url, in url order.
    using BundleItems = std::map<std::string, BundleItem>;

    // The largest request body read (bytes); a longer body is read up to this size.
    static constexpr size_t maxBodyLength = 16 * 1024 * 1024;

    explicit MultiPrecache(std::shared_ptr<HandlerContext> context);
    virtual ~MultiPrecache() = default;
    MultiPrecache(const MultiPrecache&) = delete;
    MultiPrecache& operator=(const MultiPrecache&) = delete;

    // The endpoints; each writes the request's one reply.
    void handleMultiPrecache();
    void handleMultiPrecache_progress();
    void handleMultiPrecache_progressForAn23();
    void hasMultiPrecache();
    void handleDeleteFiles();
    void handleDeleteFilesDate();

    // The listed items that must be downloaded (all listed items in force mode when any must);
    // redirect tells whether redirect mode was asked for. False once it has answered 400
    // ("Invalid url_vers" for a list without an even number >= 2 of fields, "Invalid URL").
    bool handleMultiPrecache_findMissingItems(BundleItems& items, bool& redirect);
    // POSTs the request for items to the bundle service into a fresh temporary file whose path
    // goes to bundlePath (set also on failure; nothing is left there then). False when the
    // download fails ("Download failed: %d missing items" is logged). The progress variant
    // reports progress and ends with the -1 or -2 sentinel.
    bool handleMultiPrecache_download(const BundleItems& items, std::string& bundlePath,
                                      bool redirect);
    bool handleMultiPrecache_progressDownload(const BundleItems& items, std::string& bundlePath,
                                              bool redirect);
    // Stores every chunk of the bundle at bundlePath under the remote URL of the item its URL
    // names, then its version. False for a bundle that cannot be read or is malformed (nothing
    // stored then: the whole bundle is checked before the first store), for a chunk whose URL
    // was not asked for, or a failed store (the chunks stored before it remain).
    bool handleMultiPrecache_extractBundle(const std::string& bundlePath, const BundleItems& items);
    // missing = some listed item needs a download (false for an invalid list). False once it
    // has answered 400 "Invalid URL".
    bool handleMultiPrecache_hasMissingItems(bool& missing);
    // Removes the listed items and their versions from "cache". False once it has answered
    // (500 "File read failed" for an invalid list, 400 "Invalid URL").
    bool handleMultiPrecache_DeleteSpecifiedItems();
    // Removes the files of the query's db_name not accessed for the body's "expired" days (0
    // without). False for a db_name other than "cache" and "document" or an unreadable
    // database directory.
    bool handleMultiPrecache_DeleteExpireItems();

  private:
    // Answers 500 "Bad config" and returns true while precacheBaseURL is empty.
    bool _rejectWithoutConfig() const;
    void _reply(unsigned status, const char* body) const;
    // findMissingItems, download, extract and reply, for the first two endpoints.
    void _precache(bool withProgress);
    bool _download(const BundleItems& items, std::string& bundlePath, bool redirect,
                   bool withProgress);
    // The request body, read once ("" without Content-Length).
    const std::string& _body();
    // The form-decoded body variable name; "" when absent.
    std::string _bodyVar(const char* name);
    // url_vers from the body, else from the query.
    std::string _urlVers();

    std::shared_ptr<HandlerContext> _context;
    bool _bodyRead = false;
    std::string _bodyText;
};

// The keys of a map, in its order.
struct ContainerUtils {
    template <class Map>
    static std::vector<typename Map::key_type> keys(const Map& map) {
        std::vector<typename Map::key_type> result;
        result.reserve(map.size());
        for (const auto& entry : map) {
            result.push_back(entry.first);
        }
        return result;
    }
};

}  // namespace CProxy
