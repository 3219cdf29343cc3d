#include "proxy/url_encode.h"

#include <algorithm>
#include <cstring>

#include "platform/http/form.h"

namespace CProxy {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kMinimumCapacity = 2048;

bool isUnreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' && std::strchr("._-$,;~()", c) != nullptr;
}

}  // namespace

std::string URLEncode::encode(const std::string& text) {
    // The encoded text fits a buffer of max(2048, 2n) bytes with its terminator; a long key
    // is cut, never half an escape, so the same key always gives the same name.
    const size_t limit = std::max(kMinimumCapacity, 2 * text.size()) - 1;
    std::string out;
    out.reserve(std::min(limit, 3 * text.size()));
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            if (out.size() + 1 > limit) {
                break;
            }
            out += static_cast<char>(c);
        } else {
            if (out.size() + 3 > limit) {
                break;
            }
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0x0f];
        }
    }
    return out;
}

std::string URLEncode::decode(const std::string& text) {
    return platform::http::formDecode(text);
}

}  // namespace CProxy
