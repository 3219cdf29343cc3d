/*
 * Decodes each row of a table and compares the bytes, with a failed decode turned into a marker
 * string so that one string comparison covers both outcomes.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A maxBytes of 0 sets no bound: the rows passing it still decode up to six bytes. A bound equal
// to the output length succeeds, and one byte less fails the whole decode.
std::string decoded(const std::string& text, size_t maxBytes = 0) {
    std::vector<uint8_t> out;
    if (!platform::base64Decode(text.data(), text.size(), out, maxBytes)) {
        return "<fail>";
    }
    return std::string(out.begin(), out.end());
}

TEST(Base64Decode, Cases) {
    struct Case {
        const char* text;
        size_t maxBytes;
        const char* expected;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"Zg==", 0, "f"},
        {"Zm8=", 0, "fo"},
        {"Zm9v", 0, "foo"},
        {"Zm9vYg", 0, "foob"},                      // padding optional
        {"\n   Zm9v\n\tYmFy\r\n   ", 0, "foobar"},  // indented inside markup
        {"Zm9v!mFy", 0, "<fail>"},
        {"Zg==Zg==", 0, "<fail>"},  // padding before the end
        {"Zm9vY", 0, "<fail>"},     // a lone sextet
        {"Z===", 0, "<fail>"},
        {"Zm9vYmFy", 6, "foobar"},
        {"Zm9vYmFy", 5, "<fail>"},  // bound reached
        {"Zm9vYg", 3, "<fail>"},    // bound reached by the tail
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.text, c.maxBytes), c.expected) << c.text;
    }
}

}  // namespace
