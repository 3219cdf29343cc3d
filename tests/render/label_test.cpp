// Label helpers without a GL context: line-break markers and colour conversion.
#include <gtest/gtest.h>

#include <string>

#include "render/detail/label_support.h"

namespace GL2 {
namespace {

// The first brace decides: "{x}a{n}b" stays unchanged because its first brace does not open {n},
// even though a later one does.
TEST(LabelTextTest, LineBreakMarkersFollowTheFirstBrace) {
    struct Case {
        const char* text;
        std::string expected;
    } cases[] = {
        {"a{n}b", "a\nb"},  {"{x}a{n}b", "{x}a{n}b"},
        {"{n}{n}", "\n\n"}, {"a{nb", "a{nb"},
        {"{", "{"},         {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::expandLineBreaks(c.text), c.expected) << (c.text ? c.text : "null");
    }
}

TEST(LabelTextTest, ColoursTruncateAndClampToBytes) {
    // 0.5 * 255 is 127.5, and the fraction is dropped, not rounded up to 128.
    EXPECT_EQ(detail::fillToBytes({1.f, 0.5f, 0.f}), (stage::Color3B{255, 127, 0}));
    // NaN must come out as 0, like a negative channel.
    EXPECT_EQ(detail::fillToBytes({2.f, -1.f, NAN}), (stage::Color3B{255, 0, 0}));
    // Effect channels are already on the 0 to 255 scale, so 12.7 becomes 12 without multiplying.
    EXPECT_EQ(detail::effectToBytes({255.9f, 300.f, 12.7f}), (stage::Color3B{255, 255, 12}));
    EXPECT_EQ(detail::bytesToEffect({1, 2, 3}), (Color{1.f, 2.f, 3.f}));
}

}  // namespace
}  // namespace GL2
