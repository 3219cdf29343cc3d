/*
 * Pins down the edge cases of the StringUtils helpers: empty text, empty pieces, empty prefixes,
 * and null or empty blobs. The tests share no state, so they can run in any order.
 */
#include "proxy/string_utils.h"

#include <gtest/gtest.h>

namespace CProxy {
namespace {

using Pieces = std::vector<std::string>;

TEST(StringUtils, SplitAlwaysGivesAtLeastOnePiece) {
    struct Case {
        const char* text;
        Pieces pieces;
    };
    // There is one more piece than there are commas: "a,,b" has two and gives three pieces, while
    // empty text has none and gives a single empty piece.
    const Case cases[] = {
        {"", {""}}, {"a", {"a"}}, {"a,", {"a", ""}}, {",a", {"", "a"}}, {"a,,b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringUtils::split(c.text, ','), c.pieces);
    }
}

TEST(StringUtils, JoinListAndMap) {
    EXPECT_EQ(StringUtils::join(Pieces{}, ','), "");
    EXPECT_EQ(StringUtils::join(Pieces{"a", "", "b"}, ','), "a,,b");
    // Map entries come in key order; an empty value leaves the key alone.
    const std::map<std::string, std::string> items = {{"b", ""}, {"a", "1"}};
    EXPECT_EQ(StringUtils::join(items, "=", "&"), "a=1&b");
}

TEST(StringUtils, PrefixAndSuffix) {
    EXPECT_TRUE(StringUtils::startsWith("http://x", "http"));
    EXPECT_TRUE(StringUtils::startsWith("abc", ""));
    EXPECT_FALSE(StringUtils::startsWith("ht", "http"));
    EXPECT_FALSE(StringUtils::startsWith(std::string("ht"), std::string("http")));
    EXPECT_TRUE(StringUtils::startsWith(std::string("https"), std::string("http")));
    // Null text must give false, not be read.
    EXPECT_FALSE(StringUtils::startsWith(nullptr, "a"));

    EXPECT_TRUE(StringUtils::endsWith("a.css", 5, ".css"));
    EXPECT_FALSE(StringUtils::endsWith("a.css", 3, ".css"));  // only the given length counts
    // Here the suffix is longer than the text, so a comparison counted back from the end would
    // begin before the text.
    EXPECT_FALSE(StringUtils::endsWith("ss", 2, ".css"));
    EXPECT_TRUE(StringUtils::endsWith(std::string("x.ver"), std::string(".ver")));
    EXPECT_FALSE(StringUtils::endsWith(std::string("ver"), std::string(".ver")));
}

TEST(StringUtils, ItoaAndConcat) {
    EXPECT_EQ(StringUtils::itoa(-42), "-42");
    EXPECT_EQ(StringUtils::itoa(0), "0");

    // The null blob and the empty one add nothing, so four inputs give three characters, and index
    // 3 below is the terminator just past them.
    BlobPtr joined = StringUtils::concat({BlobPtr("ab"), BlobPtr(), BlobPtr("", 0u), BlobPtr("c")});
    ASSERT_FALSE(joined.isNull());
    EXPECT_EQ(joined.toString(), "abc");
    EXPECT_EQ(joined.data()[3], '\0');
    EXPECT_FALSE(StringUtils::concat({}).isNull());  // nothing joined is an empty value
}

}  // namespace
}  // namespace CProxy
