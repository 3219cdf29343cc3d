/*
 * Turns images into GL textures and keeps enough of each to build it again. The create functions
 * for images decode if needed, premultiply, then go through upload() to allocate(), the one place
 * where a GL name is made and storage filled; createBlank() calls allocate() directly with no
 * pixels. Objects enter a shared list in the constructor and leave it in the destructor, and
 * reloadAll() walks that list after a context loss. reload() picks its route by source_, so the
 * create functions set source_ and the data it needs before uploading.
 */
#include "engine/texture.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/gl_state.h"
#include "engine/image_decoder.h"
#include "engine/renderer.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

std::vector<Texture*>& liveTextures() {
    static std::vector<Texture*> textures;
    return textures;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// The v > 0 test rules out 0, which would pass the bit test.
bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// Neither filter uses mipmaps, since only level 0 is uploaded; GL's own default minifying filter
// needs them and would leave the texture incomplete. Clamping is valid for sides of any length in
// GLES2.
Texture::Texture() : params_{GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE} {
    liveTextures().push_back(this);
}

Texture::~Texture() {
    if (name_ != 0) {
        gl::deleteTexture(name_);
    }
    auto& live = liveTextures();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

Texture* Texture::createWithImage(const platform::RgbaImage& image, bool premultiplied) {
    // The cast makes the product a size_t rather than an int. A 2 × 3 image needs 24 bytes; with
    // fewer, glTexImage2D would read past the buffer.
    if (image.empty() || image.pixels.size() < size_t(image.width) * image.height * 4) {
        MOX_LOGE(kTag, "stage::Texture::createWithImage(): empty or short image");
        return nullptr;
    }
    auto* texture = new Texture();
    texture->source_ = Source::Pixels;
    texture->pixels_ = image;
    if (!premultiplied) {
        premultiplyAlpha(texture->pixels_);
    }
    if (!texture->upload(texture->pixels_)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

Texture* Texture::createWithData(const uint8_t* data, size_t size) {
    platform::RgbaImage image;
    if (!decodeImage(data, size, image)) {
        return nullptr;
    }
    premultiplyAlpha(image);
    auto* texture = new Texture();
    texture->source_ = Source::Encoded;
    texture->encoded_.assign(data, data + size);
    if (!texture->upload(image)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

Texture* Texture::createWithFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes)) {
        MOX_LOGE(kTag, "stage::Texture::createWithFile(): cannot read \"%s\"", path.c_str());
        return nullptr;
    }
    platform::RgbaImage image;
    if (!decodeImage(bytes.data(), bytes.size(), image)) {
        MOX_LOGE(kTag, "stage::Texture::createWithFile(): \"%s\" is not a readable image",
                 path.c_str());
        return nullptr;
    }
    premultiplyAlpha(image);
    auto* texture = new Texture();
    texture->source_ = Source::File;
    texture->path_ = path;
    if (!texture->upload(image)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

Texture* Texture::createBlank(int width, int height) {
    if (width < 1 || height < 1) {
        MOX_LOGE(kTag, "stage::Texture::createBlank(): %dx%d is not a texture size", width, height);
        return nullptr;
    }
    auto* texture = new Texture();
    texture->source_ = Source::Blank;
    if (!texture->allocate(width, height, nullptr)) {
        texture->release();
        return nullptr;
    }
    texture->autorelease();
    return texture;
}

bool Texture::upload(const platform::RgbaImage& pixels) {
    return allocate(pixels.width, pixels.height, pixels.pixels.data());
}

bool Texture::allocate(int width, int height, const void* pixels) {
    // Stored before the checks, so that after a failed allocation the wanted size is still known
    // and reload() of a blank texture can ask for it again.
    pixelWidth_ = width;
    pixelHeight_ = height;
    // Starts at 0 so that a query that writes nothing, as without a context, makes every size of 1
    // or more fail the check below.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) {
        MOX_LOGE(kTag, "stage::Texture::upload(): %dx%d exceeds the GL limit of %d", width, height,
                 int(maxSize));
        return false;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    name_ = name;
    if (name_ == 0) {
        MOX_LOGE(kTag, "stage::Texture::upload(): glGenTextures failed");
        return false;
    }
    gl::bindTexture2D(0, name_);
    // The RGBA rows are packed without padding: a row 3 texels wide has 12 bytes, and an alignment
    // of 8 set elsewhere would make GL step 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    applyParams();
    return true;
}

void Texture::applyParams() {
    if (name_ == 0) {
        return;
    }
    gl::bindTexture2D(0, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(params_.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(params_.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(params_.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(params_.wrapT));
}

void Texture::setTexParameters(const TexParams& params) {
    TexParams wanted = params;
    const bool repeats = wanted.wrapS != GL_CLAMP_TO_EDGE || wanted.wrapT != GL_CLAMP_TO_EDGE;
    if (repeats && !canRepeat()) {
        MOX_LOGW(kTag,
                 "stage::Texture::setTexParameters(): a %dx%d texture cannot repeat; kept clamped",
                 pixelWidth_, pixelHeight_);
        wanted.wrapS = GL_CLAMP_TO_EDGE;
        wanted.wrapT = GL_CLAMP_TO_EDGE;
    }
    // Compared after the clamping, so a refused repeat that changes nothing else causes no flush.
    if (wanted == params_) {
        return;
    }
    // Quads already batched with this texture were meant to be sampled the old way.
    Renderer& renderer = Renderer::shared();
    if (renderer.isPending(this)) {
        renderer.flushBatch();
    }
    params_ = wanted;
    applyParams();
}

bool Texture::canRepeat() const {
    return isPowerOfTwo(pixelWidth_) && isPowerOfTwo(pixelHeight_);
}

void Texture::setAntiAliasTexParameters() {
    setTexParameters({GL_LINEAR, GL_LINEAR, params_.wrapS, params_.wrapT});
}

void Texture::setAliasTexParameters() {
    setTexParameters({GL_NEAREST, GL_NEAREST, params_.wrapS, params_.wrapT});
}

bool Texture::isAntiAliased() const {
    return params_.minFilter == GL_LINEAR && params_.magFilter == GL_LINEAR;
}

bool Texture::decodeSource(platform::RgbaImage& out) const {
    switch (source_) {
        // These pixels were premultiplied when stored; doing it again would darken them: 200 at
        // half alpha is stored as 100 and would become 50.
        case Source::Pixels:
            out = pixels_;
            return !out.empty();
        case Source::Encoded:
            if (!decodeImage(encoded_.data(), encoded_.size(), out)) {
                return false;
            }
            premultiplyAlpha(out);
            return true;
        case Source::Blank:
            return false;
        case Source::File: {
            std::vector<uint8_t> bytes;
            if (!readWholeFile(path_, bytes) || !decodeImage(bytes.data(), bytes.size(), out)) {
                MOX_LOGE(kTag, "stage::Texture::reload(): \"%s\" no longer loads", path_.c_str());
                return false;
            }
            premultiplyAlpha(out);
            return true;
        }
    }
    return false;
}

bool Texture::reload() {
    // Cleared without deleting, because in the new context the same number may already belong to
    // another texture. If decoding fails it stays 0, which applyParams() and the destructor skip.
    name_ = 0;
    if (source_ == Source::Blank) {
        return allocate(pixelWidth_, pixelHeight_, nullptr);
    }
    platform::RgbaImage image;
    if (!decodeSource(image)) {
        return false;
    }
    return upload(image);
}

void Texture::reloadAll() {
    // A failed reload does not stop the others. Reloading must not create or destroy textures, as
    // that would change the list during the walk.
    for (Texture* texture : liveTextures()) {
        texture->reload();
    }
}

size_t Texture::liveCount() {
    return liveTextures().size();
}

}  // namespace stage
