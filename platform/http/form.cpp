/*
 * Decodes percent- and form-encoded text and looks up form variables. The public functions share
 * decode, and percentDecode alone keeps "+" as it is; malformed escapes are copied through, so
 * decoding has no failure result.
 */
#include "platform/http/form.h"

#include <strings.h>

namespace platform::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            // Needs two characters after the "%": "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at
            // the end stays as text.
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string percentDecode(std::string_view text) {
    return decode(text, false);
}

std::string formDecode(std::string_view text) {
    return decode(text, true);
}

std::optional<std::string> formValue(std::string_view form, std::string_view name) {
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string_view::npos) {
            end = form.size();
        }
        const std::string_view item = form.substr(start, end - start);
        // The size test keeps item[name.size()] in range. The name in the form is compared
        // undecoded.
        if (item.size() > name.size() && item[name.size()] == '=' &&
            strncasecmp(item.data(), name.data(), name.size()) == 0) {
            // Decoded after the split, so "%26" puts "&" into the value; "name=" gives an empty
            // string, not nullopt.
            return decode(item.substr(name.size() + 1), true);
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace platform::http
