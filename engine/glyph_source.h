#pragma once
// Glyphs held in texture pages, as the engine's glyph labels draw them: a bitmap font's
// atlas (bitmap_font_config.h) or glyphs rendered at run time (glyph_atlas.h).
//
// Metrics are in texels of the page (one texel is one point at font scale 1): the glyph's
// rectangle in its page (x right, y down from the top-left texel), its offset from the pen
// position and from the top of the line to the rectangle's top-left corner, and the advance.

#include "engine/geometry.h"

namespace stage {

class Texture;

struct GlyphMetrics {
    Rect rect;
    float xOffset = 0.f;
    float yOffset = 0.f;
    float xAdvance = 0.f;
    int page = 0;
};

class GlyphSource {
  public:
    virtual ~GlyphSource() = default;
    // The glyph of a code point, or null when the source has none (it then takes no room).
    // The pointer is valid until the source changes.
    virtual const GlyphMetrics* glyph(char32_t code) = 0;
    // Extra advance between two code points (0 when none).
    virtual float kerning(char32_t left, char32_t right) const = 0;
    // Distance between the tops of two lines (may be 0 for a broken font).
    virtual float lineHeight() const = 0;
    // The page's texture, or null: glyphs of a page without texture are not drawn.
    virtual Texture* pageTexture(int page) = 0;
};

}  // namespace stage
