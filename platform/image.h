#pragma once
// RGBA8 images in memory and their PNG files (libpng).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Pixels as 8-bit R, G, B, A, rows top-down, no padding between rows.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width × height × 4 bytes

    bool empty() const { return width <= 0 || height <= 0; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
};

// Largest width or height accepted from a PNG; bigger images are rejected as bad data.
constexpr int kMaxPngSide = 16384;

// Decodes a PNG held in memory to RGBA8 (palette, grey, low-bit and 16-bit images are expanded
// or reduced; a missing alpha channel reads as 255). Returns false, leaves out empty and logs
// on data that is not a valid PNG, is truncated or is larger than kMaxPngSide on a side.
bool decodePng(const uint8_t* data, size_t size, RgbaImage& out);
// Reads and decodes a PNG file; false (out empty) when it cannot be read or decoded.
bool readPngFile(const std::string& path, RgbaImage& out);

// Writes the image as PNG. With keepAlpha false the file is written as RGB, so that a target
// whose destination alpha was blended does not look translucent in viewers. Returns false and
// logs when the image is empty or inconsistent or the file cannot be written.
bool writePngFile(const std::string& path, const RgbaImage& image, bool keepAlpha = true);

}  // namespace platform
