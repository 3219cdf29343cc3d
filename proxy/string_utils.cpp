/*
 * Joins, tests, formats and splits text and gathers blobs, keeping no state between calls. The URI
 * class writes its path and query through the two join functions, so the key order and the
 * treatment of empty values here become part of its canonical keys. Where a result needs an exact
 * size, the size is worked out first and the buffer filled in a second pass.
 */
#include "proxy/string_utils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace CProxy {

std::string StringUtils::join(const std::vector<std::string>& items, char separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

std::string StringUtils::join(const std::map<std::string, std::string>& items,
                              const std::string& kvSeparator, const std::string& itemSeparator) {
    std::string out;
    bool first = true;
    for (const auto& [key, value] : items) {
        if (!first) {
            out += itemSeparator;
        }
        first = false;
        out += key;
        if (!value.empty()) {
            out += kvSeparator;
            out += value;
        }
    }
    return out;
}

bool StringUtils::startsWith(const char* text, const char* prefix) {
    if (!text || !prefix) {
        return false;
    }
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool StringUtils::startsWith(const std::string& text, const std::string& prefix) {
    // compare clamps the range to the length of text, so a text shorter than prefix compares
    // unequal instead of reading past its end.
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

bool StringUtils::endsWith(const char* data, size_t length, const char* suffix) {
    if (!suffix) {
        return false;
    }
    const size_t suffixLength = std::strlen(suffix);
    if (length < suffixLength) {
        return false;
    }
    return suffixLength == 0 ||
           std::memcmp(data + length - suffixLength, suffix, suffixLength) == 0;
}

bool StringUtils::endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string StringUtils::itoa(int value) {
    return std::to_string(value);
}

std::string StringUtils::format(const char* format, ...) {
    char small[512];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text needs, without the terminator, even when it had
    // to cut the output. 511 characters still fit in small; 512 leave no room for the terminator
    // and take the second pass.
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof small) {
        return std::string(small, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length), '\0');
    // The first pass used up the argument list, so it has to be started again before it is read a
    // second time.
    va_start(arguments, format);
    // The extra byte lets vsnprintf put its terminator on the string's own, so the last character
    // is not cut.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

BlobPtr StringUtils::concat(const std::vector<BlobPtr>& pieces) {
    // Summed in 64 bits so that many large pieces cannot wrap around and slip under the limit
    // below.
    uint64_t total = 0;
    for (const BlobPtr& piece : pieces) {
        if (piece.data()) {
            total += piece.length();
        }
    }
    if (total >= std::numeric_limits<uint32_t>::max()) {
        return BlobPtr();
    }
    BlobPtr out = BlobPtr::allocBuffer(static_cast<uint32_t>(total));
    if (!out) {
        return out;
    }
    char* cursor = out.data();
    for (const BlobPtr& piece : pieces) {
        // Must skip the same pieces as the sum above, because out has room for exactly the bytes
        // counted there.
        if (piece.length() > 0 && piece.data()) {
            std::memcpy(cursor, piece.data(), piece.length());
            cursor += piece.length();
        }
    }
    return out;
}

std::vector<std::string> StringUtils::split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t pos = text.find(separator); pos != std::string::npos;
         pos = text.find(separator, start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    // For "a," start is now 2, the size of the text; substr accepts that position and gives the
    // final empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace CProxy
