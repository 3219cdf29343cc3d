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

// Decodes a PNG held in memory to RGBA8 (palette, grey and 16-bit images are expanded).
// Returns false and logs on data that is not a valid PNG.
bool decodePng(const uint8_t* data, size_t size, RgbaImage& out);
bool readPngFile(const std::string& path, RgbaImage& out);

// Writes the image as PNG. With keepAlpha false the file is written as RGB, so that a target
// whose destination alpha was blended does not look translucent in viewers.
bool writePngFile(const std::string& path, const RgbaImage& image, bool keepAlpha = true);

}  // namespace platform
