/*
 * Turns a label's stored settings into one premultiplied texture on the CPU. render() finds the
 * font face, lays out the lines and takes the maximum of glyph coverage in one-byte-per-pixel
 * planes: fill, border when stroked, and a shadow derived from both. It then combines the planes
 * pixel by pixel into an RGBA image for the Sprite base to show. Its exits all go through the
 * local step finish, which updates the sprite and then reports measured_, so measured_ must be set
 * before finish is called.
 */
#include "engine/true_type_label.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "engine/detail/freetype_glyphs.h"
#include "engine/detail/text_layout.h"
#include "engine/font_library.h"
#include "engine/texture.h"
#include "platform/image.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";

// The GL limit is queried once, at the first call, so a context must be current by then. If the
// query leaves 0, kMaxTextureSide is used alone.
int maxTextureSide() {
    static const int side = [] {
        GLint gl = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl);
        return gl > 0 ? std::min(int(gl), TrueTypeLabel::kMaxTextureSide)
                      : TrueTypeLabel::kMaxTextureSide;
    }();
    return side;
}

// Clamps while still in float, because converting an out-of-range float to int is undefined. NaN
// and both infinities give lo, so an infinite width counts as 0 and not as the largest box. Values
// are floored, not truncated: -2.5 becomes -3.
int finitePixels(float value, int lo, int hi) {
    if (!std::isfinite(value)) {
        return lo;
    }
    return int(std::clamp(std::floor(value), float(lo), float(hi)));
}

// Adds a glyph's coverage into a plane (maximum of both), clipped to the plane.
void blit(const detail::Coverage& glyph, int x, int y, std::vector<uint8_t>& plane, int width,
          int height) {
    for (int row = 0; row < glyph.height; ++row) {
        const int py = y + row;
        if (py < 0 || py >= height) {
            continue;
        }
        for (int col = 0; col < glyph.width; ++col) {
            const int px = x + col;
            if (px < 0 || px >= width) {
                continue;
            }
            uint8_t& dst = plane[size_t(py) * size_t(width) + size_t(px)];
            // The maximum keeps overlapping neighbours, common with wide strokes, within a byte:
            // 100 drawn over 200 leaves 200, where a sum would wrap.
            dst = std::max(dst, glyph.pixels[size_t(row) * size_t(glyph.width) + size_t(col)]);
        }
    }
}

}  // namespace

TrueTypeLabel::TrueTypeLabel() = default;

// Values are stored as given, and so are those of enableStroke(). Limits and non-finite values are
// dealt with in render(), so the getters return exactly what was set.
void TrueTypeLabel::enableShadow(const Size& offset, float opacity, float blur,
                                 const Color3B& color) {
    shadow_ = true;
    shadowOffset_ = offset;
    shadowOpacity_ = opacity;
    shadowBlur_ = blur;
    shadowColor_ = color;
}

void TrueTypeLabel::enableStroke(const Color3B& color, float size) {
    stroke_ = true;
    strokeColor_ = color;
    strokeSize_ = size;
}

void TrueTypeLabel::render() {
    // Counted before any early return, so renders that end without a texture count too.
    ++renders_;
    // Saved before the texture is replaced and put back in finish, so the owner's blending
    // survives the swap whatever setTexture() does to it.
    const BlendFunc blend = blendFunc();
    const bool modify = isOpacityModifyRgb();
    auto finish = [&](Texture* texture, const Size& size) {
        setTexture(texture);
        if (texture != nullptr) {
            setTextureRect(Rect(0, 0, size.width, size.height), false, size);
        } else {
            // Without a texture the node still takes a size, so an empty text in a 100 x 40 box
            // keeps occupying 100 x 40.
            setContentSize(size);
        }
        setBlendFunc(blend);
        setOpacityModifyRgb(modify);
        // Runs last, when the sprite already has its new texture and size.
        if (callback_) {
            callback_(measured_);
        }
    };

    const std::string file = FontLibrary::shared().resolve(fontName_);
    FT_Face face = file.empty() ? nullptr : detail::faceForFile(file);
    if (face == nullptr) {
        measured_ = Size();
        finish(nullptr, Size());
        return;
    }
    // Rounded before the floor in finitePixels(), so 12.6 gives 13 and not 12.
    const int pixels = finitePixels(std::round(fontSize_), 1, 1024);
    detail::setPixelSize(face, pixels);
    const float lineHeight = detail::lineHeightOf(face);
    const float ascender = detail::ascenderOf(face);
    const float stroke =
        stroke_ ? std::clamp(std::isfinite(strokeSize_) ? strokeSize_ : 0.f, 0.f, 64.f) : 0.f;
    // Whole pixels kept free on each side for the outline: a stroke of 1.5 gives a pad of 2 and
    // makes the text 4 pixels wider and higher.
    const int pad = int(std::ceil(stroke));
    const int blur = shadow_ ? finitePixels(shadowBlur_, 0, 64) : 0;
    const int offsetX = shadow_ ? finitePixels(shadowOffset_.width, -256, 256) : 0;
    const int offsetY = shadow_ ? finitePixels(shadowOffset_.height, -256, 256) : 0;
    const int maxSide = maxTextureSide();
    const int boxW = finitePixels(dimensions_.width, 0, 1 << 30);
    const int boxH = finitePixels(dimensions_.height, 0, 1 << 30);

    detail::LayoutParams params;
    // A box of 100 with a pad of 2 wraps at 96. The lower bound of 1 keeps a very narrow box
    // distinct from 0, which is passed when there is no box width.
    params.maxWidth = boxW > 0 ? float(std::max(1, std::min(boxW, maxSide) - 2 * pad)) : 0.f;
    params.ellipsis = ellipsize_;
    if (boxH > 0) {
        const float inner = float(std::min(boxH, maxSide) - 2 * pad);
        // Only whole lines count, but at least one: 50 pixels inside the pad at a line height of
        // 20 allow 2 lines.
        params.maxLines = size_t(std::max(1.f, std::floor(inner / lineHeight)));
    }
    const std::vector<detail::LayoutLine> lines =
        detail::layoutLines(detail::decodeUtf8(text_), params, [&](char32_t prev, char32_t code) {
            return detail::glyphAdvance(face, code) + detail::glyphKerning(face, prev, code);
        });
    const float textW = std::ceil(detail::widestLine(lines)) + float(2 * pad);
    const float textH = lines.empty() ? 0.f : lineHeight * float(lines.size()) + float(2 * pad);
    measured_ = Size(textW, textH);

    // Room for the shadow on all four sides: blur 2 with offset (3, -5) gives 2 * 3 + 5 = 11. If
    // either dimension of the box is set, the margin is 0 on both axes and the shadow is clipped
    // at the texture's edges.
    const int margin =
        (boxW > 0 || boxH > 0) ? 0 : blur * 3 + std::max(std::abs(offsetX), std::abs(offsetY));
    int width = boxW > 0 ? boxW : int(textW) + 2 * margin;
    int height = boxH > 0 ? boxH : int(textH) + 2 * margin;
    if (width > maxSide || height > maxSide) {
        MOX_LOGW(kTag,
                 "stage::TrueTypeLabel::render(): a %d x %d text box is cut to %d texels a side",
                 width, height, maxSide);
        width = std::min(width, maxSide);
        height = std::min(height, maxSide);
    }
    if (lines.empty() || width <= 0 || height <= 0) {
        finish(nullptr, Size(float(std::max(width, 0)), float(std::max(height, 0))));
        return;
    }

    const size_t area = size_t(width) * size_t(height);
    std::vector<uint8_t> fill(area, 0);
    // Stays empty without a stroke; the shadow and compositing steps below test for that before
    // they index it.
    std::vector<uint8_t> border(stroke > 0.f ? area : 0, 0);
    // Trimming comes before the loop, so it never runs while a glyph reference taken there is in
    // use.
    detail::trimGlyphCache(face);
    const float innerW = float(width - 2 * (pad + margin));
    const float innerH = float(height - 2 * (pad + margin));
    float lineTop = float(pad + margin) +
                    detail::alignOffset(vAlign_, innerH, lineHeight * float(lines.size()));
    for (const detail::LayoutLine& line : lines) {
        const float left = float(pad + margin) + detail::alignOffset(hAlign_, innerW, line.width);
        const float baseline = lineTop + ascender;
        for (const detail::LayoutGlyph& g : line.glyphs) {
            // A space has no pixels to draw. Later glyphs don't shift, since each carries its own
            // x.
            if (g.code == U' ') {
                continue;
            }
            const detail::Coverage& glyph = detail::cachedGlyph(face, g.code, 0.f);
            // The pen position is rounded once and shared by fill and border, so the outline can't
            // slip a pixel against its glyph. The glyph's top is measured upwards from the
            // baseline, hence the subtraction below.
            const int x = int(std::lround(left + g.x));
            const int y = int(std::lround(baseline));
            blit(glyph, x + glyph.left, y - glyph.top, fill, width, height);
            if (stroke > 0.f) {
                const detail::Coverage& edge = detail::cachedGlyph(face, g.code, stroke);
                blit(edge, x + edge.left, y - edge.top, border, width, height);
            }
        }
        lineTop += lineHeight;
    }

    std::vector<uint8_t> shadow;
    if (shadow_) {
        shadow.assign(area, 0);
        for (int y = 0; y < height; ++y) {
            // With an offset of 3, row 0 reads row 3, which places the shadow three rows higher.
            const int sy = y + offsetY;  // offset y is up; rows go down
            if (sy < 0 || sy >= height) {
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const int sx = x - offsetX;
                if (sx < 0 || sx >= width) {
                    continue;
                }
                const size_t src = size_t(sy) * size_t(width) + size_t(sx);
                // Fill and border cast the shadow together, so a stroked text gets a
                // correspondingly wider one.
                shadow[size_t(y) * size_t(width) + size_t(x)] =
                    std::max(fill[src], border.empty() ? uint8_t(0) : border[src]);
            }
        }
        detail::blurPlane(shadow, width, height, blur);
    }

    platform::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(area * 4, 0);
    const float opacity =
        std::clamp(std::isfinite(shadowOpacity_) ? shadowOpacity_ : 0.f, 0.f, 1.f);
    const float fillRgb[3] = {float(fillColor_.r), float(fillColor_.g), float(fillColor_.b)};
    const float borderRgb[3] = {float(strokeColor_.r), float(strokeColor_.g),
                                float(strokeColor_.b)};
    const float shadowRgb[3] = {float(shadowColor_.r), float(shadowColor_.g),
                                float(shadowColor_.b)};
    for (size_t i = 0; i < area; ++i) {
        const float fa = float(fill[i]) / 255.f;
        const float ba = border.empty() ? 0.f : float(border[i]) / 255.f;
        const float sa = shadow.empty() ? 0.f : float(shadow[i]) / 255.f * opacity;
        // The share of the pixel that neither fill nor border covers, which is all the shadow can
        // show through: half coverage by both leaves 0.25.
        const float under = (1.f - fa) * (1.f - ba);
        uint8_t* px = &image.pixels[i * 4];
        // Each colour is weighted by its layer's visible coverage, so the result is already
        // premultiplied. A white fill of 128 over a black border of 255 gives 128 in each channel
        // and an alpha of 255.
        for (int c = 0; c < 3; ++c) {
            const float v =
                fa * fillRgb[c] + (1.f - fa) * ba * borderRgb[c] + under * sa * shadowRgb[c];
            px[c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
        const float a = fa + (1.f - fa) * ba + under * sa;
        px[3] = uint8_t(std::clamp(std::lround(a * 255.f), 0L, 255L));
    }
    Texture* texture = Texture::createWithImage(image, true);
    finish(texture, Size(float(width), float(height)));
}

void TrueTypeLabel::draw() {
    if (texture() == nullptr) {
        return;
    }
    Sprite::draw();
}

}  // namespace stage
