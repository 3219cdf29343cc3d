// PNG decoding and encoding, and the golden-image comparison that the GL tests rely on.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tests/support/golden.h"

namespace {

// Fills the buffer with a fixed pattern modulo 256, so the first pixel is 11, 48, 85, 122. As 37
// is odd, values repeat only after 256 bytes (64 pixels); swapped channels, shifted rows or a lost
// alpha therefore show up in comparisons.
platform::RgbaImage makeImage(int width, int height) {
    platform::RgbaImage image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the whole product is computed in size_t rather than int.
    image.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = uint8_t(i * 37 + 11);
    }
    return image;
}

// Creates only the output directory itself; a subdirectory inside name is not made, which the
// "no-such-dir" write relies on.
std::string outputFile(const std::string& name) {
    std::filesystem::create_directories(moxtest::testOutputDir());
    return moxtest::testOutputDir() + "/" + name;
}

// Gives an empty vector when the file can't be opened, so callers have to check the size before
// indexing.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    // An int, not a byte, keeps EOF distinct from a data byte of 0xff.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        bytes.push_back(uint8_t(c));
    }
    std::fclose(file);
    return bytes;
}

// Encodes tightly packed rows (stride 0), so buffer must hold width * height pixels in the given
// format. Failures are reported with EXPECT because ASSERT can't be used in a function that
// returns a value.
std::vector<uint8_t> encodeWithLibpng(png_uint_32 format, int width, int height,
                                      const std::vector<uint8_t>& buffer) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    png.format = format;
    png_alloc_size_t size = 0;
    // With a null destination libpng writes nothing and only stores the needed byte count in size,
    // which the second call then takes as its buffer capacity.
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, buffer.data(), 0, nullptr));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, buffer.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(Png, RoundTripKeepsEveryChannelAndRowOrder) {
    const platform::RgbaImage image = makeImage(7, 5);  // odd width: no row padding may slip in
    const std::string path = outputFile("round_trip.png");
    ASSERT_TRUE(platform::writePngFile(path, image));
    platform::RgbaImage back;
    ASSERT_TRUE(platform::readPngFile(path, back));
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(Png, WritingWithoutAlphaReadsBackOpaque) {
    const platform::RgbaImage image = makeImage(3, 2);
    const std::string path = outputFile("rgb.png");
    ASSERT_TRUE(platform::writePngFile(path, image, false));
    platform::RgbaImage back;
    ASSERT_TRUE(platform::readPngFile(path, back));
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    // Every fourth byte is alpha. The source alphas vary (122 in the first pixel) and none is 255,
    // so a writer that kept them would fail here.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        EXPECT_EQ(back.pixels[i], i % 4 == 3 ? 255 : image.pixels[i]) << "byte " << i;
    }
}

TEST(Png, GreyImageExpandsToOpaqueRgba) {
    const std::vector<uint8_t> grey = {0, 100, 200, 255};
    const std::vector<uint8_t> bytes = encodeWithLibpng(PNG_FORMAT_GRAY, 2, 2, grey);
    platform::RgbaImage image;
    ASSERT_TRUE(platform::decodePng(bytes.data(), bytes.size(), image));
    ASSERT_EQ(image.pixels.size(), 16u);
    // Each grey value must be copied to three channels with alpha added: 100 becomes 100, 100,
    // 100, 255.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                  (std::vector<int>{grey[i], grey[i], grey[i], 255}));
    }
}

TEST(Png, BadDataIsRejectedAndLeavesTheImageEmpty) {
    const platform::RgbaImage source = makeImage(16, 16);
    const std::string path = outputFile("source.png");
    ASSERT_TRUE(platform::writePngFile(path, source));
    const std::vector<uint8_t> valid = readBytes(path);
    // Guards the fixed offsets used below: header bytes up to 32, the first 8 bytes and the cut of
    // 30 from the end. It also stops the test if the file could not be read.
    ASSERT_GT(valid.size(), 60u);

    std::vector<uint8_t> corrupted = valid;
    corrupted[valid.size() / 2] ^= 0x5a;  // inside the image data: its checksum fails
    // A well-formed header whose width (20000) is over the accepted side; libpng itself would
    // take it and try to allocate the rows.
    std::vector<uint8_t> hugeHeader = valid;
    const uint32_t width = 20000;
    // The width is stored big-endian at offset 16, after the 8-byte signature, the chunk length
    // and the chunk type. 20000 is 0x4e20, giving bytes 00 00 4e 20.
    for (int i = 0; i < 4; ++i) {
        hugeHeader[16 + i] = uint8_t(width >> (24 - 8 * i));
    }
    // Covers 4 type bytes and 13 data bytes, offsets 12 to 28, so the checksum goes to 29. Without
    // recomputing it the header would be rejected for its checksum and the size limit would stay
    // untested.
    const uint32_t crc = uint32_t(crc32(0, &hugeHeader[12], 17));  // chunk type and data
    for (int i = 0; i < 4; ++i) {
        hugeHeader[29 + i] = uint8_t(crc >> (24 - 8 * i));
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The closing IEND chunk takes 12 bytes, so dropping 30 removes more than the end marker.
    const Case cases[] = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"signature only", std::vector<uint8_t>(valid.begin(), valid.begin() + 8)},
        {"cut inside the image data", std::vector<uint8_t>(valid.begin(), valid.end() - 30)},
        {"corrupted image data", corrupted},
        {"too large", hugeHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RgbaImage image = makeImage(2, 2);  // poison: must be emptied
        EXPECT_FALSE(platform::decodePng(c.bytes.data(), c.bytes.size(), image));
        EXPECT_TRUE(image.empty());
        EXPECT_TRUE(image.pixels.empty());
    }
    platform::RgbaImage image;
    EXPECT_FALSE(platform::readPngFile(outputFile("missing.png"), image));
}

TEST(Png, WritingAnInconsistentImageFails) {
    platform::RgbaImage image = makeImage(4, 4);
    // A 4 by 4 image needs 64 bytes, so 10 contradicts its dimensions.
    image.pixels.resize(10);
    EXPECT_FALSE(platform::writePngFile(outputFile("bad.png"), image));
    EXPECT_FALSE(platform::writePngFile(outputFile("empty.png"), platform::RgbaImage{}));
    EXPECT_FALSE(platform::writePngFile(outputFile("no-such-dir/x.png"), makeImage(1, 1)));
}

TEST(GoldenComparison, ToleranceBoundsDecideTheMatch) {
    const platform::RgbaImage expected = makeImage(4, 4);
    platform::RgbaImage twoOff = expected;  // two pixels off, by 3 and by 10
    // With rows stored in order, 233 becomes 236 here and 103 becomes 93 below. Neither wraps
    // around, which would turn a small offset into a large delta.
    twoOff.at(1, 0)[2] = uint8_t(twoOff.at(1, 0)[2] + 3);
    twoOff.at(3, 2)[0] = uint8_t(twoOff.at(3, 2)[0] - 10);
    const platform::RgbaImage smaller = makeImage(4, 3);

    struct Case {
        const char* name;
        const platform::RgbaImage& actual;
        moxtest::GoldenTolerance tolerance;
        bool matches;
        int differing;
    };
    // The tolerance holds the largest ignored channel delta, the number of pixels that may exceed
    // it, and a bound on the mean delta. A delta equal to the limit is not counted: {3, 0} leaves
    // only the pixel off by 10. The mean bound can fail a comparison with no differing pixels, and
    // a size mismatch fails whatever the tolerance.
    const Case cases[] = {
        {"identical, exact", expected, {}, true, 0},
        {"two off, exact", twoOff, {}, false, 2},
        {"two off, channel tolerance covers one", twoOff, {3, 0}, false, 1},
        {"two off, one pixel allowed", twoOff, {3, 1}, true, 1},
        {"two off, channel tolerance covers both", twoOff, {10, 0}, true, 0},
        {"two off, mean bound too tight", twoOff, {10, 0, 0.1}, false, 0},
        {"other size", smaller, {255, 1000}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const moxtest::ImageComparison result =
            moxtest::compareImages(c.actual, expected, c.tolerance);
        EXPECT_EQ(result.matches, c.matches);
        EXPECT_EQ(result.differingPixels, c.differing);
    }
    const moxtest::ImageComparison exact = moxtest::compareImages(twoOff, expected, {});
    ASSERT_EQ(exact.worst.size(), 2u);
    EXPECT_EQ(exact.worst[0].x, 3);  // the larger delta is listed first
    EXPECT_EQ(exact.worst[0].y, 2);
    EXPECT_EQ(exact.worst[0].delta, 10);
    EXPECT_EQ(exact.maxDelta, 10);
    // The mean runs over all 4 * 4 * 4 channel bytes, not just the changed ones: (3 + 10) / 64.
    EXPECT_DOUBLE_EQ(exact.meanDelta, 13.0 / 64.0);
}

TEST(GoldenComparison, MissingReferenceFailsAndKeepsTheActualImage) {
    if (const char* update = std::getenv("MOX_UPDATE_GOLDENS"); update && *update == '1') {
        GTEST_SKIP() << "update mode writes references instead of comparing";
    }
    const std::string dir = moxtest::testOutputDir() + "/missing-reference";
    // Leftovers of an earlier run would satisfy the final existence check without anything being
    // written.
    std::filesystem::remove_all(dir);
    const ::testing::AssertionResult result =
        moxtest::matchesGoldenIn(dir, makeImage(2, 2), dir + "/nothing_here.png", {});
    EXPECT_FALSE(result);
    // The failure message has to tell the developer how to create the reference.
    EXPECT_NE(std::string(result.message()).find("MOX_UPDATE_GOLDENS=1"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir + "/nothing_here.actual.png"));
}

}  // namespace
