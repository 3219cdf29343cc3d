#pragma once
// The FreeType label kind: an engine glyph-atlas label. A font that names a file (as the
// engine's file utilities find it) is used as a TTF configuration (that file, the size
// truncated, no outline); any other name is a system font of that size. The label is flipped
// vertically (y scale −1) for the flipped layer root, so its anchor is given to the engine as
// (x, −y) and its position is the container's anchor point moved down by the box height.
//
// Shadow colour is (trunc(r), trunc(g), trunc(b), trunc(opacity × 255)) from 0..255
// components, with offset and blur truncated to integers; stroke is the outline effect with
// colour (trunc(r), trunc(g), trunc(b), 255) and the size truncated (size 0 turns it off).
// Auto-scale and ellipsis are not supported.
//
// GL thread only.

#include <string>

#include "engine/glyph_atlas_label.h"
#include "render/detail/label_support.h"
#include "render/label.h"

namespace GL2 {

class LabelFreeTypeNode : public stage::GlyphAtlasLabel, public detail::UnsupportedLabelEffects {
  public:
    LabelFreeTypeNode() = default;

    void createFont(const char* font, float size);
    void setText(const std::string& text) { setString(text); }
    const char* getText() const { return string().c_str(); }
    void setFontSize(float size);
    float getFontSize() const;
    const char* getFont() const;
    void setSize(const stage::Size& size);
    stage::Size getSize() const { return dimensions(); }
    void setLabelAnchor(const stage::Point& anchor);
    // The container's anchor point; the position is that point plus (0, box height).
    void setContainerOrigin(const stage::Point& origin);
    void setHorizontalAlignment(HorizotalTextAlignment alignment);
    void setVerticalAlignment(VerticalTextAlignment alignment);
    HorizotalTextAlignment getHorizontalAlignment() const {
        return HorizotalTextAlignment(horizontalAlignment());
    }
    VerticalTextAlignment getVerticalAlignment() const {
        return VerticalTextAlignment(verticalAlignment());
    }
    void setFontFillColor(const Color& color);
    Color getFontFillColor() const;

    void enableShadow(const stage::Size& offset, float blur, const Color& color, float opacity,
                      bool updateNow);
    void disableShadow() { GlyphAtlasLabel::disableShadow(); }
    bool isShadowEnabled() const { return GlyphAtlasLabel::isShadowEnabled(); }
    stage::Size getShadowOffset() const { return shadowOffset(); }
    float getShadowBlur() const { return float(shadowBlur()); }
    Color getShadowColor() const;
    float getShadowOpacity() const { return float(shadowColor().a) / 255.f; }
    void enableStroke(const Color& color, float size, bool updateNow);
    void disableStroke() { disableOutline(); }
    bool isStrokeEnabled() const { return isOutlineEnabled(); }
    Color getStrokeColor() const;
    float getStrokeSize() const { return float(ttfOutline()); }

  private:
    stage::Point origin_;
};

}  // namespace GL2
