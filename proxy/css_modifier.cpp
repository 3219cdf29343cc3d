/*
 * Builds the rewritten sheet as a list of pieces instead of one string. modify() walks the sheet
 * from left to right with a cursor: it appends the text before a match, the opening url(',
 * whatever cssURLReplacer() adds for the captured value, the closing '), and at last the tail.
 * cssURLReplacer() resolves the value against the sheet's address and turns it into a request to
 * the local proxy. The pieces make up the sheet only in the order they were appended.
 */
#include "proxy/css_modifier.h"

#include <cstring>

#include "proxy/detail/regex.h"
#include "proxy/log.h"
#include "proxy/string_utils.h"
#include "proxy/uri.h"
#include "proxy/url_encode.h"

namespace CProxy {

namespace {

// The lazy group takes as little as it can, so the closing quote and the spaces after it stay
// outside: url( "a.png" ) captures a.png.
const char kURLPattern[] = "url\\s*\\(\\s*['\"]?([^\\)]*?)['\"]?\\s*\\)";

const detail::Regex& urlPattern() {
    static const detail::Regex pattern(kURLPattern);
    return pattern;
}

}  // namespace

bool CSSModifier::modify(const std::string& cssURL, const std::string& cdnURL, const BlobPtr& data,
                         int op, std::vector<BlobPtr>& pieces) {
    if (!StringUtils::startsWith(cssURL, "http") || !data || !(op & CSSOperators::ReplaceURL)) {
        return false;
    }
    const detail::Regex& pattern = urlPattern();
    if (!pattern.isValid()) {
        Log::error("Failed to match url(): %s", pattern.errorText().c_str());
        return false;
    }
    static const BlobPtr open("url('");
    static const BlobPtr close("')");

    const char* const begin = data.data();
    const char* const end = begin + data.length();
    // Every match ends at a ")", so none lies beyond the last one; searching only up to it
    // gives the same matches and keeps a sheet full of unclosed "url(" from costing quadratic
    // time.
    const char* searchEnd = begin;
    for (const char* p = end; p != begin; --p) {
        if (p[-1] == ')') {
            searchEnd = p;
            break;
        }
    }
    const char* cursor = begin;
    while (cursor < searchEnd) {
        detail::Regex::Match match;
        std::string error;
        const detail::Regex::Result result = pattern.find(cursor, searchEnd, match, &error);
        if (result == detail::Regex::Result::NoMatch) {
            break;
        }
        if (result == detail::Regex::Result::Error) {
            Log::error("Failed to match url(): %s", error.c_str());
            return false;
        }
        if (match.begin > 0) {
            pieces.push_back(BlobPtr(cursor, cursor + match.begin));
        }
        pieces.push_back(open);
        const BlobPtr value = match.groupBegin < 0
                                  ? BlobPtr(cursor + match.end, cursor + match.end)
                                  : BlobPtr(cursor + match.groupBegin, cursor + match.groupEnd);
        cssURLReplacer(cssURL, cdnURL, value, op, pieces);
        pieces.push_back(close);
        // Offsets in match count from cursor, not from the start of the sheet. A match holds at
        // least url(), so the cursor moves on in each round and the loop ends.
        cursor += match.end;
    }
    if (cursor < end) {
        pieces.push_back(BlobPtr(cursor, end));
    }
    return true;
}

void CSSModifier::cssURLReplacer(const std::string& cssURL, const std::string& cdnURL,
                                 const BlobPtr& value, int op, std::vector<BlobPtr>& pieces) {
    if (StringUtils::startsWith(value.toString(), "data:")) {
        pieces.push_back(value);
        return;
    }
    // The added "/../" cancels the sheet's file name: for a sheet at /css/a.css the base becomes
    // /css/, so img/b.png resolves to /css/img/b.png.
    std::shared_ptr<URI> uri = URI::resolveURL(cssURL + "/../", value.toString());
    if (!uri) {
        // modify() has already appended the opening, so such a reference ends up as url('').
        return;
    }
    std::string replacement = "http://127.0.0.1:" + std::to_string(_proxyPort) + "/cache?url=";
    replacement += URLEncode::encode(uri->toString(
        cdnURL.empty() ? URIComposeFlags::WithoutQueryAndFragment : URIComposeFlags::Path));
    if (!uri->queryItems.empty()) {
        replacement += "&ver=" + URLEncode::encode(uri->getQuery());
    }
    if (StringUtils::endsWith(uri->getPath(), ".css")) {
        replacement += "&css_operator=" + StringUtils::itoa(op);
    }
    pieces.push_back(BlobPtr::copyString(replacement));
}

}  // namespace CProxy
