#include "proxy/url_encode.h"

#include <gtest/gtest.h>

namespace CProxy {
namespace {

TEST(URLEncode, EncodesEverythingButTheSafeSet) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b/c", "a%20b%2fc"},
        {"AZaz09._-$,;~()", "AZaz09._-$,;~()"},
        {"http://h:1/p?q=1&r=%", "http%3a%2f%2fh%3a1%2fp%3fq%3d1%26r%3d%25"},
        {"+\\", "%2b%5c"},
        {"\xc3\xa9", "%c3%a9"},
        {std::string("\0", 1), "%00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(URLEncode::encode(c.text), c.encoded);
        EXPECT_EQ(URLEncode::decode(c.encoded), c.text);
    }
}

TEST(URLEncode, DecodeIsFormDecoding) {
    EXPECT_EQ(URLEncode::decode("a+b%2Fc"), "a b/c");
    EXPECT_EQ(URLEncode::decode("%41%4a%4A"), "AJJ");
    // A "%" without two hexadecimal digits stays as it is.
    EXPECT_EQ(URLEncode::decode("100%"), "100%");
    EXPECT_EQ(URLEncode::decode("%4"), "%4");
    EXPECT_EQ(URLEncode::decode("%zz%"), "%zz%");
    EXPECT_EQ(URLEncode::decode(""), "");
}

TEST(URLEncode, LongTextIsCutBeforeAnIncompleteEscape) {
    // 2047 bytes is the limit for short input: 682 escapes fill 2046, the next does not fit.
    const std::string slashes(1000, '/');
    const std::string encoded = URLEncode::encode(slashes);
    EXPECT_EQ(encoded.size(), 2046u);
    EXPECT_EQ(encoded.substr(encoded.size() - 3), "%2f");
    // Longer input gets 2n - 1 bytes.
    const std::string letters(3000, 'a');
    EXPECT_EQ(URLEncode::encode(letters), letters);
    const std::string mixed(3000, ' ');
    EXPECT_EQ(URLEncode::encode(mixed).size(), 5997u);  // 1999 escapes of 3 bytes
}

}  // namespace
}  // namespace CProxy
