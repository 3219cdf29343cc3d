/*
 * Feeds fixture files and hand-made byte arrays to the format detector, the decoder and the alpha
 * premultiplier, and checks the RGBA bytes that come out. Detection gets only bytes and a length.
 * Decoding fills an image owned by the caller, four bytes a pixel, and a refused input has to
 * leave that image empty whatever it held before. Premultiplying is a separate step on a filled
 * image, because decoded alpha is expected to be straight.
 */
#include "engine/image_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes untranslated. A file that cannot be opened gives an empty vector and
// no error, which is why the first test asserts that its fixtures are not empty.
std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(MOX_SOURCE_DIR) + "/tests/engine/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageDecoder, TellsFormatFromSignatureOnly) {
    const auto png = fixture("quad4.png");
    const auto jpg = fixture("halves.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(stage::detectImageFormat(png.data(), png.size()), stage::ImageFormat::Png);
    EXPECT_EQ(stage::detectImageFormat(jpg.data(), jpg.size()), stage::ImageFormat::Jpeg);
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    // Eight bytes, as long as a full PNG signature, so the answer has to come from the contents
    // and not from the length.
    EXPECT_EQ(stage::detectImageFormat(gif, sizeof gif), stage::ImageFormat::Unknown);
    // A PNG signature cut short must not be read past its end.
    EXPECT_EQ(stage::detectImageFormat(png.data(), 4), stage::ImageFormat::Unknown);
    EXPECT_EQ(stage::detectImageFormat(nullptr, 0), stage::ImageFormat::Unknown);
}

TEST(ImageDecoder, DecodesPngWithStraightAlpha) {
    const auto png = fixture("quad4.png");
    platform::RgbaImage image;
    ASSERT_TRUE(stage::decodeImage(png.data(), png.size(), image));
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 4);
    const uint8_t* red = image.at(0, 0);
    const uint8_t* translucentWhite = image.at(3, 3);
    EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}),
              (std::vector<int>{255, 0, 0, 255}));
    // Straight alpha leaves the colours of half-transparent white at 255; premultiplied, they
    // would read 128.
    EXPECT_EQ((std::vector<int>{translucentWhite[0], translucentWhite[1], translucentWhite[2],
                                translucentWhite[3]}),
              (std::vector<int>{255, 255, 255, 128}));
}

TEST(ImageDecoder, DecodesJpegToOpaqueRgba) {
    const auto jpg = fixture("halves.jpg");
    platform::RgbaImage image;
    ASSERT_TRUE(stage::decodeImage(jpg.data(), jpg.size(), image));
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 8);
    ASSERT_EQ(image.pixels.size(), 16u * 8u * 4u);
    // Lossy: allow a few levels around the encoded colours, away from the halves' seam.
    const uint8_t* left = image.at(2, 4);
    const uint8_t* right = image.at(13, 4);
    EXPECT_NEAR(left[0], 220, 8);
    EXPECT_NEAR(left[2], 20, 8);
    EXPECT_NEAR(right[0], 20, 8);
    EXPECT_NEAR(right[2], 220, 8);
    // Starts at the first pixel's alpha and steps one pixel at a time. JPEG carries no alpha, so
    // the decoder has to fill in 255 itself.
    for (size_t i = 3; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(image.pixels[i], 255);
    }
}

TEST(ImageDecoder, RejectsBrokenDataAndLeavesImageEmpty) {
    const auto png = fixture("quad4.png");
    const auto jpg = fixture("halves.jpg");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The two cut files keep their signatures, so they get past detection and have to fail while
    // decoding; the other two have no known signature.
    const Case cases[] = {
        {"png cut after its header", {png.begin(), png.begin() + 40}},
        {"jpeg cut after its markers", {jpg.begin(), jpg.begin() + 20}},
        {"unknown format", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RgbaImage image;
        image.width = 7;  // poison: must be reset
        EXPECT_FALSE(stage::decodeImage(c.bytes.data(), c.bytes.size(), image));
        EXPECT_TRUE(image.empty());
        EXPECT_TRUE(image.pixels.empty());
    }
}

// The frame header's sizes size the pixel buffer: a header claiming 60000 × 60000 pixels
// once made the decoder ask for 14 GB and abort instead of refusing the file.
TEST(ImageDecoder, JpegClaimingHugeSidesIsRefusedBeforeAllocating) {
    auto jpg = fixture("halves.jpg");
    const uint8_t sof0[] = {0xff, 0xc0};
    // Looks for the baseline frame header. A progressive JPEG has another marker, and without the
    // assertion below the writes would then land past the end of the vector.
    const auto at = std::search(jpg.begin(), jpg.end(), std::begin(sof0), std::end(sof0));
    ASSERT_NE(at, jpg.end());
    // FF C0, length (2), precision (1), height (2), width (2): 60000 = 0xEA60.
    const size_t h = static_cast<size_t>(at - jpg.begin()) + 5;
    // JPEG stores sizes with the high byte first. Only the claimed size changes; the compressed
    // data still holds 16 × 8 pixels.
    jpg[h] = jpg[h + 2] = 0xea;
    jpg[h + 1] = jpg[h + 3] = 0x60;
    platform::RgbaImage image;
    EXPECT_FALSE(stage::decodeImage(jpg.data(), jpg.size(), image));
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.pixels.empty());
}

TEST(ImageDecoder, PremultipliesWithRounding) {
    platform::RgbaImage image;
    image.width = 3;
    image.height = 1;
    // One half-transparent, one opaque and one fully transparent pixel: 3 × 1 × 4 = 12 bytes,
    // matching the sides set above. Opaque colours must stay as they are, and alpha 0 must clear
    // the colours.
    image.pixels = {255, 128, 1, 128, /**/ 200, 100, 50, 255, /**/ 90, 80, 70, 0};
    stage::premultiplyAlpha(image);
    // 255·128/255 = 128; 128·128/255 = 64.25 → 64; 1·128/255 = 0.5 → rounds to 1 (nearest).
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{128, 64, 1, 128, 200, 100, 50, 255, 0, 0, 0, 0}));
}

}  // namespace
