#pragma once
// The label interface: the text nodes of an animation layer. Three kinds share it through
// LabelBase (label_base.h): bitmap-font labels (label_bmfont_node.h), TrueType labels that
// render a texture and scale its resolution with their on-screen size (label_ttf_node.h), and
// FreeType glyph labels (label_freetype_node.h).
//
// Colours: the fill colour is 0..1 per component; shadow and stroke colours are 0..255.
// setRGB / getRGB are the fill colour: the colour of a label is its text colour.
//
// GL thread only.

#include <cstdint>

#include "engine/geometry.h"
#include "render/color.h"
#include "render/node_base.h"

namespace GL2 {

// 0 left, 1 centre, 2 right.
enum class HorizotalTextAlignment : int32_t { Left = 0, Center = 1, Right = 2 };
// 0 top, 1 middle, 2 bottom.
enum class VerticalTextAlignment : int32_t { Top = 0, Middle = 1, Bottom = 2 };

class Label : public NodeBase {
  public:
    using NodeBase::NodeBase;

    // The fill colour.
    void setRGB(const Color& color) override { setFontFillColor(color); }
    Color getRGB() const override { return getFontFillColor(); }

    void setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor) override = 0;
    void setSize(const stage::Size& size) override = 0;
    stage::Size getSize() override = 0;
    void setIsHitTestEnable(bool enable) override = 0;

    virtual void setHorizotalTextAlignment(HorizotalTextAlignment alignment) = 0;
    virtual void setVerticalTextAlignment(VerticalTextAlignment alignment) = 0;
    // UTF-8; when the first "{" is followed by "n", every "{n}" becomes a line break.
    virtual void setText(const char* text) = 0;
    virtual const char* getText() = 0;
    virtual void setFontSize(float size) = 0;
    virtual HorizotalTextAlignment getHorizontalTextAlignment() const = 0;
    virtual VerticalTextAlignment getVerticalTextAlignment() const = 0;
    virtual const char* getFont() const = 0;
    virtual float getFontSize() const = 0;
    virtual bool isHitTestEnabled() const = 0;
    virtual void setIsAutoScale(bool autoScale) = 0;
    virtual void enableShadow(const stage::Size& offset, float blur, const Color& color,
                              float opacity, bool updateNow) = 0;
    virtual void disableShadow() = 0;
    virtual bool isShadowEnabled() const = 0;
    virtual stage::Size getShadowOffset() const = 0;
    virtual float getShadowBlur() const = 0;
    virtual Color getShadowColor() const = 0;
    virtual float getShadowOpacity() const = 0;
    virtual void enableStroke(const Color& color, float size, bool updateNow) = 0;
    virtual void disableStroke() = 0;
    virtual bool isStrokeEnabled() const = 0;
    virtual Color getStrokeColor() const = 0;
    virtual float getStrokeSize() const = 0;
    virtual void setFontFillColor(const Color& color) = 0;
    virtual Color getFontFillColor() const = 0;
    virtual void setIsEllipsize(bool ellipsize) = 0;
    virtual bool isEllipsize() const = 0;
};

}  // namespace GL2
