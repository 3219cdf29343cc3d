#pragma once
// A label drawn from glyphs that FreeType renders at run time into a shared glyph atlas
// (glyph_atlas.h), with an outline and a shadow effect.
//
// Font: a TTF configuration (a font file, an integer pixel size ≥ 1, an outline size) or a
// system font (a family name found by the font library, font_library.h, and a size in points,
// rounded to whole pixels). A font that cannot be found leaves the label empty (logged).
//
// Layout: dimensions in points (0 × 0: the text's own size; a width wraps lines, see
// detail/text_layout.h); alignment horizontal 0 left, 1 centre, 2 right, vertical 0 top,
// 1 middle, 2 bottom. The content size is the dimensions, or the text where a side is 0.
//
// Drawing, back to front: the shadow (the glyphs blurred by the shadow's blur radius in
// pixels, in the shadow colour, moved by its offset in points, x right, y up), the outline
// (outline borders of the outline size in pixels, in the outline colour), the fill in the
// text colour. Colours are RGBA bytes; they multiply the node's drawn colour and alpha.
//
// GL thread only.

#include <memory>
#include <string>

#include "engine/color.h"
#include "engine/glyph_atlas.h"
#include "engine/glyph_label.h"

namespace stage {

class GlyphAtlasLabel : public GlyphLabel {
  public:
    GlyphAtlasLabel();
    ~GlyphAtlasLabel() override;

    // The TTF configuration; false (logged, no font) when the file does not open.
    bool setTTFConfig(const std::string& file, int size, int outline);
    const std::string& ttfFile() const { return ttfFile_; }
    int ttfSize() const { return ttfSize_; }
    int ttfOutline() const { return outline_; }
    bool usesTTFConfig() const { return !ttfFile_.empty(); }
    // A system font by family name; replaces a TTF configuration.
    void setSystemFont(const std::string& name, float size);
    const std::string& systemFontName() const { return systemName_; }
    float systemFontSize() const { return systemSize_; }

    void setString(const std::string& text);
    const std::string& string() const { return text_; }
    void setTextColor(const Color4B& color);
    const Color4B& textColor() const { return textColor_; }
    void setDimensions(const Size& dimensions);
    const Size& dimensions() const { return dimensions_; }
    void setAlignment(int horizontal, int vertical);
    int horizontalAlignment() const { return hAlign_; }
    int verticalAlignment() const { return vAlign_; }

    // Outline of size pixels (≤ 0 turns it off); it becomes the TTF outline size.
    void enableOutline(const Color4B& color, int size);
    // Turns the outline off and sets the TTF outline size to 0.
    void disableOutline();
    bool isOutlineEnabled() const { return outline_ > 0; }
    const Color4B& outlineColor() const { return outlineColor_; }

    void enableShadow(const Color4B& color, const Size& offset, int blur);
    void disableShadow();
    bool isShadowEnabled() const { return shadow_; }
    const Color4B& shadowColor() const { return shadowColor_; }
    const Size& shadowOffset() const { return shadowOffset_; }
    int shadowBlur() const { return shadowBlur_; }

  private:
    void reloadFont();
    void relayout();

    std::string ttfFile_;
    int ttfSize_ = 0;
    std::string systemName_;
    float systemSize_ = 0.f;
    std::shared_ptr<GlyphAtlas> atlas_;
    std::unique_ptr<GlyphAtlas::View> fill_, outline_view_, shadow_view_;

    std::string text_;
    Color4B textColor_{255, 255, 255, 255};
    Size dimensions_;
    int hAlign_ = 0;
    int vAlign_ = 0;
    int outline_ = 0;
    Color4B outlineColor_{0, 0, 0, 255};
    bool shadow_ = false;
    Color4B shadowColor_{0, 0, 0, 255};
    Size shadowOffset_;
    int shadowBlur_ = 0;
};

}  // namespace stage
