/*
 * Draws glyphs on demand into page images and hands out their metrics and textures. forFont()
 * shares one atlas per font file and pixel size for as long as someone holds it; find() renders a
 * glyph on its first request, place() gives it room, and the metrics are kept for later requests.
 * Drawing only marks a page dirty, and texture() uploads it when asked, so looking up all glyphs
 * of a text before fetching textures avoids repeated uploads.
 */
#include "engine/glyph_atlas.h"

#include <algorithm>

#include "engine/detail/freetype_glyphs.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";
constexpr int kPadding = 1;

std::map<std::pair<std::string, int>, std::weak_ptr<GlyphAtlas>>& atlases() {
    static std::map<std::pair<std::string, int>, std::weak_ptr<GlyphAtlas>> table;
    return table;
}

FT_Face asFace(void* face) {
    return static_cast<FT_Face>(face);
}

}  // namespace

std::shared_ptr<GlyphAtlas> GlyphAtlas::forFont(const std::string& file, int pixels) {
    // Clamped before the key is built, so sizes 0 and 1 share one atlas and the destructor's key
    // matches.
    pixels = std::clamp(pixels, 1, kPageSide);
    auto& table = atlases();
    const auto key = std::make_pair(file, pixels);
    if (auto found = table.find(key); found != table.end()) {
        if (auto atlas = found->second.lock()) {
            return atlas;
        }
    }
    FT_Face face = detail::faceForFile(file);
    if (face == nullptr) {
        return nullptr;
    }
    std::shared_ptr<GlyphAtlas> atlas(new GlyphAtlas(file, pixels, face));
    table[key] = atlas;
    return atlas;
}

GlyphAtlas::GlyphAtlas(const std::string& file, int pixels, void* face)
    : file_(file), pixels_(pixels), face_(face) {
    detail::setPixelSize(asFace(face_), pixels_);
    lineHeight_ = detail::lineHeightOf(asFace(face_));
    ascender_ = detail::ascenderOf(asFace(face_));
}

GlyphAtlas::~GlyphAtlas() {
    for (Page& page : pages_) {
        if (page.texture != nullptr) {
            page.texture->release();
        }
    }
    atlases().erase(std::make_pair(file_, pixels_));
}

bool GlyphAtlas::place(int width, int height, int& page, int& x, int& y) {
    const int w = width + kPadding;
    const int h = height + kPadding;
    if (w > kPageSide || h > kPageSide) {
        return false;
    }
    // Pages are tried in order, and the extra step at i == size() adds a blank one. From an empty
    // shelf at (0, 0), a 10x12 glyph takes 11x13 with its padding; an 8x15 glyph then lands at
    // (11, 0), and the shelf grows to 16, which is where the next shelf starts.
    for (size_t i = 0; i <= pages_.size(); ++i) {
        if (i == pages_.size()) {
            Page fresh;
            fresh.image.width = fresh.image.height = kPageSide;
            fresh.image.pixels.assign(size_t(kPageSide) * kPageSide * 4, 0);
            pages_.push_back(std::move(fresh));
        }
        Page& p = pages_[i];
        if (p.shelfX + w > kPageSide) {
            p.shelfY += p.shelfHeight;
            p.shelfX = 0;
            p.shelfHeight = 0;
        }
        if (p.shelfY + h > kPageSide) {
            continue;
        }
        page = int(i);
        x = p.shelfX;
        y = p.shelfY;
        p.shelfX += w;
        p.shelfHeight = std::max(p.shelfHeight, h);
        return true;
    }
    return false;
}

const GlyphMetrics* GlyphAtlas::find(char32_t code, Variant variant, int radius) {
    // Fill ignores the radius and negative radii count as 0, so such requests share one cached
    // entry.
    const Key key{code, int(variant), variant == Variant::Fill ? 0 : std::max(0, radius)};
    if (auto found = glyphs_.find(key); found != glyphs_.end()) {
        return &found->second;
    }
    FT_Face face = asFace(face_);
    // The pixel size is state of the face, so it is set again before each use in case the face was
    // left at another size.
    detail::setPixelSize(face, pixels_);
    GlyphMetrics metrics;
    metrics.xAdvance = detail::glyphAdvance(face, code);
    detail::Coverage coverage;
    const int r = std::get<2>(key);
    const bool drawn =
        detail::renderGlyph(face, code, variant == Variant::Outline ? float(r) : 0.f, coverage);
    if (drawn && variant == Variant::Blur && r > 0) {
        // The blur spreads beyond the glyph's box, so the box grows first. With r = 2 the pad is
        // 6: a 10x12 glyph becomes 22x24, left drops by 6 and top rises by 6, which keeps the
        // glyph at the same place relative to the pen.
        const int pad = 3 * r;
        detail::Coverage padded;
        padded.width = coverage.width + 2 * pad;
        padded.height = coverage.height + 2 * pad;
        padded.left = coverage.left - pad;
        padded.top = coverage.top + pad;
        padded.pixels.assign(size_t(padded.width) * size_t(padded.height), 0);
        for (int y = 0; y < coverage.height; ++y) {
            std::copy_n(coverage.pixels.begin() + long(y) * coverage.width, coverage.width,
                        padded.pixels.begin() + long(y + pad) * padded.width + pad);
        }
        detail::blurPlane(padded.pixels, padded.width, padded.height, r);
        coverage = std::move(padded);
    }
    if (drawn) {
        int page = 0, x = 0, y = 0;
        if (!place(coverage.width, coverage.height, page, x, y)) {
            MOX_LOGE(kTag,
                     "stage::GlyphAtlas::find(): glyph U+%04X of \"%s\" at %d px does not "
                     "fit a page",
                     unsigned(code), file_.c_str(), pixels_);
        } else {
            Page& p = pages_[size_t(page)];
            for (int row = 0; row < coverage.height; ++row) {
                for (int col = 0; col < coverage.width; ++col) {
                    const uint8_t c =
                        coverage.pixels[size_t(row) * size_t(coverage.width) + size_t(col)];
                    uint8_t* px = p.image.at(x + col, y + row);
                    px[0] = px[1] = px[2] = px[3] = c;
                }
            }
            p.dirty = true;
            metrics.page = page;
            metrics.rect = Rect(float(x), float(y), float(coverage.width), float(coverage.height));
            metrics.xOffset = float(coverage.left);
            // top is measured up from the baseline and yOffset down from the top of the line:
            // ascender 20 and top 15 give 5.
            metrics.yOffset = ascender_ - float(coverage.top);
        }
    }
    // Glyphs with nothing drawn or no room are stored too, with their advance, so they are not
    // rendered or logged again.
    return &glyphs_.emplace(key, metrics).first->second;
}

Texture* GlyphAtlas::texture(int page) {
    if (page < 0 || size_t(page) >= pages_.size()) {
        return nullptr;
    }
    Page& p = pages_[size_t(page)];
    if (p.dirty) {
        // Each upload makes a new texture for the whole page, so a pointer fetched before further
        // glyphs were drawn may have been replaced.
        Texture* fresh = Texture::createWithImage(p.image, true);
        if (fresh != nullptr) {
            assignRetained(p.texture, fresh);
        }
        p.dirty = false;
    }
    return p.texture;
}

const GlyphMetrics* GlyphAtlas::View::glyph(char32_t code) {
    return atlas_.find(code, variant_, radius_);
}

float GlyphAtlas::View::kerning(char32_t left, char32_t right) const {
    detail::setPixelSize(asFace(atlas_.face_), atlas_.pixels_);
    return detail::glyphKerning(asFace(atlas_.face_), left, right);
}

float GlyphAtlas::View::lineHeight() const {
    return atlas_.lineHeight_;
}

Texture* GlyphAtlas::View::pageTexture(int page) {
    return atlas_.texture(page);
}

}  // namespace stage
