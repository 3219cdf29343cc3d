#pragma once
// Decoding of encoded images held in memory (PNG, JPEG) into RGBA8 pixels for textures.
// The format is told from the data's signature, never from a file name.

#include <cstddef>
#include <cstdint>

#include "platform/image.h"

namespace stage {

enum class ImageFormat { Unknown, Png, Jpeg };

// The format whose signature starts `data` (size bytes). Unknown for anything else, including
// data too short to hold a signature.
ImageFormat detectImageFormat(const uint8_t* data, size_t size);

// Decodes PNG or JPEG data to RGBA8 rows top-down with straight (not premultiplied) alpha;
// JPEG pixels are opaque. Returns false, leaves `out` empty and logs when the format is
// unknown or the data does not decode.
bool decodeImage(const uint8_t* data, size_t size, platform::RgbaImage& out);

// Multiplies R, G and B of every pixel by its alpha (rounded to nearest), the form in which
// textures hold their pixels.
void premultiplyAlpha(platform::RgbaImage& image);

}  // namespace stage
