// The pieces of moxhost page that need no browser: which addresses the page may reach, the GL
// layer over the page's screenshot, and the reply handed back to the page's promise.

#include <gtest/gtest.h>

#include <string>

#include "host/moxhost/page/bridge_script.h"
#include "host/moxhost/page/composite.h"
#include "host/moxhost/page/session.h"

namespace {

// Checks three helpers that work on plain values: the address filter, the pixel blend and the
// script text for a reply. The tests share no state and start no browser; each compares results
// with fixed expectations.
TEST(PageRequests, OnlyLoopbackAndLocalSchemesMayBeReached) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:26284/cache?url=http%3a%2f%2fexample.com%2f", true},
        {"HTTP://127.0.0.1/", true},
        {"https://127.0.0.1:8443/a", true},
        {"http://127.0.0.1", true},
        {"data:image/png;base64,AAAA", true},
        {"about:blank", true},
        {"blob:http://127.0.0.1/1234", true},
        {"http://example.com/", false},
        {"http://192.0.2.1/", false},
        {"http://localhost/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com@127.0.0.1/", true},
        {"http://127.0.0.2/", false},
        {"http://[::1]/", false},
        {"ws://127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(moxhost::page::isLoopbackUrl(c.url), c.allowed) << c.url;
    }
}

platform::RgbaImage onePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    platform::RgbaImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = {r, g, b, a};
    return image;
}

TEST(PageComposite, PremultipliedLayerOverThePage) {
    const struct {
        platform::RgbaImage layer;
        uint8_t expected[4];
    } cases[] = {
        {onePixel(0, 0, 0, 0), {40, 80, 200, 255}},        // nothing drawn: the page
        {onePixel(10, 250, 30, 255), {10, 250, 30, 255}},  // opaque: the layer
        // Half-covered red (premultiplied 128): 128 + page × 127/255.
        {onePixel(128, 0, 0, 128), {148, 40, 100, 255}},
    };
    // The page is opaque, so alpha ends at 128 + 127 = 255 in the half-covered case. Red is 128 +
    // 19.9, expected as 148, so the blend must round rather than truncate.
    const platform::RgbaImage page = onePixel(40, 80, 200, 255);
    for (const auto& c : cases) {
        const platform::RgbaImage out = moxhost::page::compositeOver(c.layer, page);
        ASSERT_EQ(out.pixels.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out.pixels[i], c.expected[i]) << "channel " << i;
        }
    }
    // The buffer grows with the width, so the differing sizes are the only reason for an empty
    // result.
    platform::RgbaImage wide = onePixel(0, 0, 0, 0);
    wide.width = 2;
    wide.pixels.resize(8);
    EXPECT_TRUE(moxhost::page::compositeOver(wide, page).empty());
}

TEST(PageBridge, RepliesAreQuotedAsScriptStrings) {
    EXPECT_EQ(moxhost::page::replyExpression(3, "C:layer.json"),
              "window.__moxReply(3, \"C:layer.json\")");
    // A raw newline or quote would break the string literal; the slash in the tag needs no escape.
    EXPECT_EQ(moxhost::page::replyExpression(4, "a\"b\\c\n</script>"),
              "window.__moxReply(4, \"a\\\"b\\\\c\\n</script>\")");
}

}  // namespace
