#pragma once
// CProxy::URI: absolute URLs as the proxy's canonical asset keys. resolveURL resolves a
// requested URL against a base, parses it (RFC 3986 syntax, through uriparser), removes "."
// and ".." path segments, and toString(127) writes the canonical key back. Query items stay
// percent-encoded as received and are written back sorted by key. Nothing here logs.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CProxy {

struct URIComposeFlags {
    enum URIComposeFlag : unsigned {
        Scheme = 1,
        UserInfo = 2,
        Host = 4,
        Port = 8,
        Path = 16,
        Query = 32,
        Fragment = 64,
        // The combinations the proxy uses.
        All = 127,
        WithoutQueryAndFragment = 31,
        Authority = 15,  // scheme, userinfo, host and port
    };
};

class URI {
  public:
    URI() = default;
    virtual ~URI() = default;

    // Every part empty, port 0, no segments, no query items.
    void clear();
    // Parses text (clears first). False when it is not RFC 3986 syntax; the URI may then hold
    // the parts seen before the failure.
    bool parse(const std::string& text);
    // Drops "." segments; each ".." drops itself and the segment before it (none at the root).
    void normalize();
    // Writes the parts selected by flags (URIComposeFlags, or-ed) in the order scheme "://",
    // userinfo "@", host, ":" port, path, "?" query, "#" fragment; empty parts are left out.
    std::string toString(unsigned flags) const;

    // "" without segments, else "/" + segments joined with "/" (a trailing "/" is kept).
    std::string getPath() const;
    // "" without items, else the items in key order as key=value (the key alone for an empty
    // value) joined with "&".
    std::string getQuery() const;
    // The port in decimal, "" for 0.
    std::string getPortStr() const;

    // Sets the item under URLEncode::encode(key) to URLEncode::encode(value), replacing one.
    void putQueryItem(const std::string& key, const std::string& value);
    // Removes the item under URLEncode::encode(key), if any.
    void removeQueryItem(const std::string& key);

    // A new normalized URI for url, or nullptr when url is empty or unparsable, or relative
    // with a base that does not begin with "http". A url with the scheme "http:" or "https:"
    // ignores base (a relative name that merely begins with "http" does not); a
    // url beginning with "/" keeps only scheme, userinfo, host and port of base; any other url
    // is appended to base as text (base is expected to end with "/").
    static std::shared_ptr<URI> resolveURL(const std::string& base, const std::string& url);

    // The parts, for callers that need one of them alone.
    std::string scheme;
    std::string userInfo;
    std::string host;
    unsigned port = 0;
    std::vector<std::string> pathSegments;  // without slashes; a trailing "/" adds a final ""
    std::map<std::string, std::string> queryItems;  // percent-encoded, one value per key
    std::string fragment;
};

}  // namespace CProxy
