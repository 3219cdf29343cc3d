#pragma once
// Glyphs of one font file at one pixel size, rendered by FreeType on first use and packed
// into texture pages of 512 × 512 texels (white, coverage in alpha, premultiplied). Each
// glyph exists in variants: the fill, the outline border of a radius, and the fill blurred by
// a radius (for soft shadows). A glyph larger than a page is not drawn (logged).
//
// Atlases are shared: forFont() hands out the one atlas of a (file, size), kept while a label
// holds it. A page whose pixels changed is uploaded again at its next use, under a new
// texture; callers look pages up at each draw (glyph_label.h does).
//
// GL thread only.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/glyph_source.h"
#include "platform/image.h"

namespace stage {

class GlyphAtlas {
  public:
    enum class Variant { Fill, Outline, Blur };
    static constexpr int kPageSide = 512;

    // The shared atlas of file at pixels (clamped to 1..512), or null when the file is not a
    // font FreeType opens (logged).
    static std::shared_ptr<GlyphAtlas> forFont(const std::string& file, int pixels);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The glyphs of one variant as a glyph source (radius in pixels, unused for Fill).
    class View : public GlyphSource {
      public:
        View(GlyphAtlas& atlas, Variant variant, int radius)
            : atlas_(atlas), variant_(variant), radius_(radius) {}
        const GlyphMetrics* glyph(char32_t code) override;
        float kerning(char32_t left, char32_t right) const override;
        float lineHeight() const override;
        Texture* pageTexture(int page) override;

      private:
        GlyphAtlas& atlas_;
        Variant variant_;
        int radius_;
    };

    int pixelSize() const { return pixels_; }
    const std::string& file() const { return file_; }
    size_t pageCount() const { return pages_.size(); }

  private:
    struct Page {
        platform::RgbaImage image;
        Texture* texture = nullptr;
        bool dirty = true;
        int shelfX = 0, shelfY = 0, shelfHeight = 0;
    };
    using Key = std::tuple<char32_t, int, int>;  // code, variant, radius

    GlyphAtlas(const std::string& file, int pixels, void* face);
    const GlyphMetrics* find(char32_t code, Variant variant, int radius);
    bool place(int width, int height, int& page, int& x, int& y);
    Texture* texture(int page);

    std::string file_;
    int pixels_;
    void* face_;  // FT_Face
    float lineHeight_ = 0.f;
    float ascender_ = 0.f;
    std::map<Key, GlyphMetrics> glyphs_;
    std::vector<Page> pages_;
};

}  // namespace stage
