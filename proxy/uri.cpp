/*
 * Turns URL text into separate parts and writes them back in one fixed form, so that equal assets
 * get equal keys. resolveURL drives the whole path: it builds an absolute URL from base and url,
 * parse fills the fields of a new URI, and normalize then cleans its path segments. toString only
 * reads the fields, so dot segments stay in its output unless normalize ran before it.
 */
#include "proxy/uri.h"

#include <uriparser/Uri.h>

#include <string_view>

#include "proxy/string_utils.h"
#include "proxy/url_encode.h"

namespace CProxy {
namespace {

// A part that is absent has null pointers in its range and becomes "", so callers cannot tell it
// from a part that is present but empty.
std::string rangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast) {
        return std::string();
    }
    return std::string(range.first, range.afterLast);
}

// Query items are split at "&" and "=" by hand: the parser's own dissection would
// percent-decode them, and keys keep the exact encoding the page sent.
void addQueryItems(std::string_view query, std::map<std::string, std::string>& items) {
    size_t start = 0;
    // "<=" lets a query that ends in "&" run one more round with an empty item, which is skipped;
    // start then passes the size and the loop ends.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        std::string_view item = query.substr(start, end - start);
        if (!item.empty()) {
            // Only the first "=" separates, so "a=b=c" stores "b=c" under "a". When a key repeats,
            // the last value replaces the earlier ones.
            const size_t equals = item.find('=');
            if (equals == std::string_view::npos) {
                items[std::string(item)] = std::string();
            } else {
                items[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
            }
        }
        start = end + 1;
    }
}

}  // namespace

void URI::clear() {
    scheme.clear();
    userInfo.clear();
    host.clear();
    port = 0;
    pathSegments.clear();
    queryItems.clear();
    fragment.clear();
}

bool URI::parse(const std::string& text) {
    clear();
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS) {
        return false;
    }
    bool ok = true;
    scheme = rangeText(uri.scheme);
    userInfo = rangeText(uri.userInfo);
    host = rangeText(uri.hostText);
    if (uri.hostData.ip6 || uri.hostData.ipFuture.first) {
        // The parser reports IP literals without their brackets; the key needs them back.
        host = "[" + host + "]";
    }
    const std::string portText = rangeText(uri.portText);
    if (!portText.empty()) {
        unsigned long value = 0;
        for (char c : portText) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
            // Checked after every digit, so a very long port cannot overflow value: "70000" stops
            // at its fifth digit. The loop is left with break rather than return because the
            // parser's memory must still be freed below.
            if (value > 65535) {
                ok = false;
                break;
            }
        }
        port = static_cast<unsigned>(value);
    }
    // A path ending in "/" comes back from the parser with a final empty segment already, which
    // is the form this class keeps.
    for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next) {
        pathSegments.push_back(rangeText(segment->text));
    }
    // A null pointer means there was no "?" at all; the view points into text and is copied into
    // the map before parse returns.
    if (uri.query.first) {
        addQueryItems(std::string_view(uri.query.first,
                                       static_cast<size_t>(uri.query.afterLast - uri.query.first)),
                      queryItems);
    }
    fragment = rangeText(uri.fragment);
    // The ranges read above belong to uri, so this has to stay after the last use of them.
    uriFreeUriMembersA(&uri);
    return ok;
}

void URI::normalize() {
    std::vector<std::string> segments;
    segments.reserve(pathSegments.size());
    for (std::string& segment : pathSegments) {
        if (segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." with nothing left to drop is discarded, so a path cannot climb above the
            // root: "a/./b/../../../c" ends as just "c".
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(std::move(segment));
    }
    pathSegments = std::move(segments);
}

std::string URI::toString(unsigned flags) const {
    std::string out;
    if ((flags & URIComposeFlags::Scheme) && !scheme.empty()) {
        out += scheme + "://";
    }
    if ((flags & URIComposeFlags::UserInfo) && !userInfo.empty()) {
        out += userInfo + "@";
    }
    if ((flags & URIComposeFlags::Host) && !host.empty()) {
        out += host;
    }
    if ((flags & URIComposeFlags::Port) && port != 0) {
        out += ":" + getPortStr();
    }
    if ((flags & URIComposeFlags::Path) && !pathSegments.empty()) {
        out += getPath();
    }
    if ((flags & URIComposeFlags::Query) && !queryItems.empty()) {
        out += "?" + getQuery();
    }
    if ((flags & URIComposeFlags::Fragment) && !fragment.empty()) {
        out += "#" + fragment;
    }
    return out;
}

std::string URI::getPath() const {
    if (pathSegments.empty()) {
        return std::string();
    }
    return "/" + StringUtils::join(pathSegments, '/');
}

std::string URI::getQuery() const {
    // An item with an empty value loses its "=", so "a=" and "a" give the same text.
    return StringUtils::join(queryItems, "=", "&");
}

std::string URI::getPortStr() const {
    return port == 0 ? std::string() : std::to_string(port);
}

void URI::putQueryItem(const std::string& key, const std::string& value) {
    // Parsed keys keep the page's encoding, so this replaces a received item only if its key was
    // encoded just as URLEncode does it: "a b" matches "a%20b" but not "a+b".
    queryItems[URLEncode::encode(key)] = URLEncode::encode(value);
}

void URI::removeQueryItem(const std::string& key) {
    queryItems.erase(URLEncode::encode(key));
}

std::shared_ptr<URI> URI::resolveURL(const std::string& base, const std::string& url) {
    if (url.empty()) {
        return nullptr;
    }
    std::string full;
    // Absolute only with the scheme itself: a relative name such as "http_logo.png" also
    // begins with the four letters and belongs under the base.
    if (StringUtils::startsWith(url, "http:") || StringUtils::startsWith(url, "https:")) {
        full = url;
    } else if (StringUtils::startsWith(base, "http")) {
        if (url[0] == '/') {
            URI baseURI;
            if (!baseURI.parse(base)) {
                return nullptr;
            }
            full = baseURI.toString(URIComposeFlags::Authority) + url;
        } else {
            full = base + url;
        }
    } else {
        return nullptr;
    }
    auto uri = std::make_shared<URI>();
    if (!uri->parse(full)) {
        return nullptr;
    }
    // Runs after the joining, so that ".." in url can also remove segments that came from base.
    uri->normalize();
    return uri;
}

}  // namespace CProxy
