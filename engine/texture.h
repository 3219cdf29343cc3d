#pragma once
// A 2D GL texture holding RGBA8 pixels with premultiplied alpha.
//
// Sizes: pixelWidth()/pixelHeight() are the GL texture's size in texels; contentSize() is the
// size in points that a sprite showing the whole texture gets (equal to the pixel size: the
// engine draws textures at one point per texel).
//
// Every texture keeps its source (the file it came from, the encoded bytes or the decoded
// pixels) so that reload() can upload it again after the GL context was lost. Every live
// texture is known to the engine; reloadAll() reloads them all.
//
// Reference counted; GL thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "platform/image.h"

namespace stage {

// Sampling parameters as GL enums: filters GL_LINEAR or GL_NEAREST, wraps GL_CLAMP_TO_EDGE or
// GL_REPEAT (GL_MIRRORED_REPEAT also accepted).
struct TexParams {
    unsigned minFilter;
    unsigned magFilter;
    unsigned wrapS;
    unsigned wrapT;
    bool operator==(const TexParams& o) const = default;
};

class Texture : public Ref {
  public:
    // From decoded pixels with straight alpha (premultiplied here) or, with `premultiplied`
    // set, pixels already premultiplied. The pixels are copied and kept as the source.
    // Autoreleased; nullptr for an empty image. Every create returns nullptr (logged) when the
    // GL upload fails, e.g. without a current context or for sides beyond GL_MAX_TEXTURE_SIZE.
    static Texture* createWithImage(const platform::RgbaImage& image, bool premultiplied = false);
    // From encoded PNG or JPEG bytes (format told from the data); the bytes are kept as the
    // source. Autoreleased; nullptr (logged) when they do not decode.
    static Texture* createWithData(const uint8_t* data, size_t size);
    // From an image file at `path` (a path the file system opens as given); the path is kept
    // as the source. Autoreleased; nullptr (logged) when the file is missing or undecodable.
    static Texture* createWithFile(const std::string& path);
    // Uninitialised storage of width × height texels (both ≥ 1), for drawing into (render
    // targets). Its content is undefined until drawn; reload() allocates it again, blank.
    // Autoreleased; nullptr (logged) for sides < 1 or beyond GL_MAX_TEXTURE_SIZE.
    static Texture* createBlank(int width, int height);

    // GL texture name (0 when the upload failed).
    unsigned name() const { return name_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    Size contentSize() const { return Size(float(pixelWidth_), float(pixelHeight_)); }
    // Always true for decoded images (the engine premultiplies on load).
    bool hasPremultipliedAlpha() const { return premultiplied_; }
    // The file path the texture was loaded from, empty for other sources.
    const std::string& sourcePath() const { return path_; }

    // Sets min/mag filter and wrap modes. A texture whose sides are not both powers of two
    // cannot repeat in GLES2 (it would sample black): a REPEAT wrap on it is refused, logged,
    // and clamping is kept.
    void setTexParameters(const TexParams& params);
    const TexParams& texParameters() const { return params_; }
    // True when both pixel sides are powers of two: only such textures can repeat in GLES2.
    bool canRepeat() const;
    // Linear (anti-aliased) or nearest filtering, the wrap modes kept.
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    // True while both filters are GL_LINEAR.
    bool isAntiAliased() const;

    // Uploads the source again under a new GL name (the old name is considered gone with the
    // lost context and is not deleted). Parameters are re-applied. false (logged) when the
    // source no longer decodes; the texture is then empty (name 0) but still usable.
    bool reload();
    static void reloadAll();
    // For tests: number of live textures.
    static size_t liveCount();

  private:
    enum class Source { Pixels, Encoded, File, Blank };

    Texture();
    ~Texture() override;
    bool upload(const platform::RgbaImage& premultipliedPixels);
    bool allocate(int width, int height, const void* pixels);
    bool decodeSource(platform::RgbaImage& out) const;
    void applyParams();

    unsigned name_ = 0;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    bool premultiplied_ = true;
    TexParams params_;
    Source source_ = Source::Pixels;
    std::string path_;
    std::vector<uint8_t> encoded_;
    platform::RgbaImage pixels_;
};

}  // namespace stage
