/*
 * Decodes PNG or JPEG bytes to RGBA and premultiplies pixels as a separate step. decodeImage()
 * picks the decoder from the signature and leaves PNG to the platform code, while JPEG runs
 * through libjpeg here. libjpeg's fatal errors jump back into decodeJpegInto(), which turns them
 * into a false result and a message. Callers that need premultiplied pixels call
 * premultiplyAlpha() once after decoding.
 */
#include "engine/image_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

struct JpegError {
    // Must stay the first member: jpegErrorExit() gets a pointer to the manager and casts it to
    // the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// message is formatted before the jump, while the error details are at hand.
void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    longjmp(error->jump, 1);
}

// Drops warnings and trace output. Data that libjpeg only warns about still counts as decoded.
void jpegSilence(j_common_ptr, int) {}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
bool decodeJpegInto(const uint8_t* data, size_t size, int& width, int& height,
                    uint8_t* (*grow)(void*, size_t), void* owner, char* message) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    error.message[0] = '\0';
    // Set before the first libjpeg call that can fail. setjmp returns 0 at first; a later error
    // comes back here with 1, and the decoder's memory is released.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The header's sizes decide the allocation below: a corrupt or hostile file must not ask
    // for gigabytes. The same side limit as for PNG; no texture could hold more anyway.
    if (info.image_width > unsigned(platform::kMaxPngSide) ||
        info.image_height > unsigned(platform::kMaxPngSide)) {
        snprintf(message, JMSG_LENGTH_MAX, "%ux%u exceeds the side limit of %d",
                 unsigned(info.image_width), unsigned(info.image_height), platform::kMaxPngSide);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to follow jpeg_read_header(), which sets a default output colour space, and precede the
    // start of decompression. This format writes four bytes per pixel with alpha at 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // The buffer belongs to the caller's image, so a jump out of libjpeg skips no destructor here.
    // An image of 100 × 50 asks for 20000 bytes; the size_t casts keep the product out of int.
    uint8_t* pixels = grow(owner, size_t(width) * size_t(height) * 4);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines() advances output_scanline, which gives both the next row's address
        // and the end of the loop.
        JSAMPROW row = pixels + size_t(info.output_scanline) * size_t(width) * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

uint8_t* growImage(void* owner, size_t bytes) {
    auto* image = static_cast<platform::RgbaImage*>(owner);
    image->pixels.assign(bytes, 0);
    return image->pixels.data();
}

}  // namespace

ImageFormat detectImageFormat(const uint8_t* data, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data && size >= 8 && std::equal(kPng, kPng + 8, data)) {
        return ImageFormat::Png;
    }
    if (data && size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
        return ImageFormat::Jpeg;
    }
    return ImageFormat::Unknown;
}

bool decodeImage(const uint8_t* data, size_t size, platform::RgbaImage& out) {
    out = platform::RgbaImage{};
    switch (detectImageFormat(data, size)) {
        case ImageFormat::Png:
            if (!platform::decodePng(data, size, out)) {
                out = platform::RgbaImage{};
                return false;
            }
            return true;
        case ImageFormat::Jpeg: {
            char message[JMSG_LENGTH_MAX];
            int width = 0;
            int height = 0;
            if (!decodeJpegInto(data, size, width, height, growImage, &out, message)) {
                MOX_LOGE(kTag, "stage::decodeImage(): JPEG data does not decode: %s", message);
                // An error partway through leaves a filled or half-filled buffer, so the pixels
                // are dropped to keep the result empty on failure.
                out = platform::RgbaImage{};
                return false;
            }
            out.width = width;
            out.height = height;
            return true;
        }
        case ImageFormat::Unknown:
            break;
    }
    MOX_LOGE(kTag, "stage::decodeImage(): %zu bytes are neither PNG nor JPEG", size);
    return false;
}

void premultiplyAlpha(platform::RgbaImage& image) {
    uint8_t* p = image.pixels.data();
    const size_t count = image.pixels.size() / 4;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) {
            continue;
        }
        // Adding 127 before dividing by 255 rounds to nearest: 201 at alpha 128 gives 25728 / 255
        // = 100.9, stored as 101. Alpha 0 clears the colour. A second pass over the same image
        // would darken translucent pixels again.
        p[0] = uint8_t((p[0] * a + 127) / 255);
        p[1] = uint8_t((p[1] * a + 127) / 255);
        p[2] = uint8_t((p[2] * a + 127) / 255);
    }
}

}  // namespace stage
