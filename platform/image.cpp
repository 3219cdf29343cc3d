/*
 * Turns PNG bytes into tightly packed RGBA rows and writes such rows back as PNG files. Reading a
 * file gathers its bytes in memory and hands them to decodePng, which owns the libpng structures
 * and lets decodeWithLibpng do the reading. libpng pulls its input through readFromMemory and
 * leaves through reportError on failure. Writing uses libpng's simplified png_image interface
 * instead and needs none of those callbacks.
 */
#include "platform/image.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/log.h"

namespace platform {

namespace {

constexpr const char* kTag = "platform";

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The subtraction cannot wrap, because offset never passes size. With size 100 and offset 90,
    // a request for 12 bytes exceeds the 10 left and ends the decode through png_error, which does
    // not return.
    if (length > reader->size - reader->offset) {
        png_error(png, "truncated data");
    }
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// Passing this handler keeps libpng from printing its warnings to stderr, as it does by default.
void warnQuietly(png_structp, png_const_charp) {}

// libpng requires an error handler not to return; the jump lands at the setjmp in
// decodeWithLibpng, which then returns false.
void reportError(png_structp png, png_const_charp message) {
    MOX_LOGE(kTag, "platform::decodePng(): %s", message);
    png_longjmp(png, 1);
}

// Runs libpng's decoder. It reports errors by longjmp back to the setjmp below, so this frame
// holds no object with a destructor that is created after setjmp: out.pixels and rows live
// in the caller and are only resized here before the jump point is taken again.
bool decodeWithLibpng(png_structp png, png_infop info, MemoryReader& reader, RgbaImage& out,
                      std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    // Larger images fail inside png_read_info, before the pixel buffer is allocated; at the limit
    // that buffer takes 16384 × 16384 × 4 bytes, which is 1 GiB.
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    // Low-bit greys are scaled, not just widened: a 2-bit value of 2 becomes 170.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    if (bitDepth < 8) {
        png_set_packing(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Images with neither alpha nor a tRNS chunk get 255 as their fourth byte here; those with
    // tRNS got an alpha channel above, so each pixel ends up with four bytes.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // A row must be exactly width × 4 bytes, since the row pointers below are spaced that far
    // apart and libpng writes through them without knowing the buffer's size.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_error(png, "unexpected row layout after expansion");
    }

    out.pixels.resize(size_t(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = &out.pixels[size_t(y) * width * 4];
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    // Set last, so the image still counts as empty if reading fails.
    out.width = int(width);
    out.height = int(height);
    return true;
}

}  // namespace

bool decodePng(const uint8_t* data, size_t size, RgbaImage& out) {
    out = RgbaImage();
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        MOX_LOGE(kTag, "platform::decodePng(): not PNG data (%zu bytes)", size);
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, reportError, warnQuietly);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    MemoryReader reader{data, size, 0};
    std::vector<png_bytep> rows;
    const bool ok = decodeWithLibpng(png, info, reader, out, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        out = RgbaImage();
    }
    return ok;
}

bool readPngFile(const std::string& path, RgbaImage& out) {
    out = RgbaImage();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        MOX_LOGE(kTag, "platform::readPngFile(): cannot open %s", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[64 * 1024];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // before it is closed.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) {
        MOX_LOGE(kTag, "platform::readPngFile(): cannot read %s", path.c_str());
        return false;
    }
    if (!decodePng(bytes.data(), bytes.size(), out)) {
        MOX_LOGE(kTag, "platform::readPngFile(): %s is not a valid PNG", path.c_str());
        return false;
    }
    return true;
}

bool writePngFile(const std::string& path, const RgbaImage& image, bool keepAlpha) {
    if (image.empty() || image.pixels.size() != size_t(image.width) * image.height * 4) {
        MOX_LOGE(kTag, "platform::writePngFile(): bad image %dx%d for %s", image.width,
                 image.height, path.c_str());
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    std::vector<uint8_t> rgb;
    const void* buffer = image.pixels.data();
    if (keepAlpha) {
        png.format = PNG_FORMAT_RGBA;
    } else {
        png.format = PNG_FORMAT_RGB;
        rgb.resize(size_t(image.width) * image.height * 3);
        // Drops each fourth byte: pixel 2 moves from bytes 8 to 10 to bytes 6 to 8.
        for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
            std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
        }
        buffer = rgb.data();
    }
    // The zeros ask for no conversion to 8 bits and for rows packed without padding; a result of 0
    // means failure.
    if (png_image_write_to_file(&png, path.c_str(), 0, buffer, 0, nullptr) == 0) {
        MOX_LOGE(kTag, "platform::writePngFile(): cannot write %s: %s", path.c_str(), png.message);
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace platform
