/*
 * Decodes in one pass: each character adds six bits to an accumulator, and every fourth one
 * releases three bytes. What remains after the loop gives the last one or two bytes, and each
 * failure empties the output.
 */
#include "platform/base64.h"

namespace platform {
namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool fail(std::vector<uint8_t>& out) {
    out.clear();
    return false;
}

}  // namespace

bool base64Decode(const char* text, size_t size, std::vector<uint8_t>& out, size_t maxBytes) {
    out.clear();
    size_t reserve = 1 + size / 4 * 3;
    // Capped so that a long text cannot reserve more than the caller allows.
    if (maxBytes != 0 && reserve > maxBytes) {
        reserve = maxBytes;
    }
    out.reserve(reserve);
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (isSpace(c)) {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = sextet(c);
        // A sextet after "=" means that the padding was not at the end.
        if (value < 0 || padding > 0) {
            return fail(out);
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        // "TWFu" gives 19, 22, 5, 46, together 0x4D616E, which leaves as "Man".
        if (++count == 4) {
            if (maxBytes != 0 && out.size() + 3 > maxBytes) {
                return fail(out);
            }
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A lone sextet carries no whole byte; more padding than a group can hold is malformed.
    if (count == 1 || padding > 2) {
        return fail(out);
    }
    const size_t tail = count == 2 ? 1 : count == 3 ? 2 : 0;
    if (maxBytes != 0 && out.size() + tail > maxBytes) {
        return fail(out);
    }
    // Two sextets hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and 2 spare
    // bits. The spare bits are dropped unchecked: "TWE" gives "Ma".
    if (count == 2) {
        out.push_back(static_cast<uint8_t>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return true;
}

}  // namespace platform
