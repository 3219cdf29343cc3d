#pragma once
// A label whose text FreeType renders into a texture of its own, shown as a sprite: fill,
// stroke (FreeType outline borders), blurred shadow, line wrapping and ellipsis, and a
// callback reporting the measured text size.
//
// Rendering happens only in render(): setters store their values and the texture keeps
// showing the last rendering until the next render() (so the owner decides when the cost is
// paid). The texture is premultiplied RGBA; one texel is one point at the node's scale 1.
//
// Units: font size in pixels (rounded, clamped to 1..1024); dimensions (the text box) in
// texels, 0 × 0 meaning the text's own size; stroke size, shadow blur and offset in pixels
// (offset x right, y up). Colours are bytes; shadow opacity 0..1.
//
// Layout: lines break as detail/text_layout.h describes at the box width less the stroke;
// with ellipsis on, text beyond the lines that fit the box height ends in "...". Alignment:
// horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 middle, 2 bottom, inside the box.
// Without a box the texture holds the text plus the stroke and room for the shadow.
//
// Bounds: each side of the texture stays within kMaxTextureSide and the GL maximum (a larger
// box is cut, logged), so a huge box costs bounded memory. A font name that finds no font
// (font_library.h) renders nothing (logged); an empty text leaves no texture.
//
// Callback: after each render, with the measured text size in pixels (the laid-out lines plus
// the stroke on both sides), whether or not it changed.
//
// GL thread only.

#include <functional>
#include <string>

#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/sprite.h"

namespace stage {

class TrueTypeLabel : public Sprite {
  public:
    static constexpr int kMaxTextureSide = 2048;
    using SizeCallback = std::function<void(const Size& pixels)>;

    TrueTypeLabel();

    void setString(const std::string& text) { text_ = text; }
    const std::string& string() const { return text_; }
    void setFontName(const std::string& name) { fontName_ = name; }
    const std::string& fontName() const { return fontName_; }
    void setFontSize(float pixels) { fontSize_ = pixels; }
    float fontSize() const { return fontSize_; }
    void setDimensions(const Size& box) { dimensions_ = box; }
    const Size& dimensions() const { return dimensions_; }
    void setHorizontalAlignment(int alignment) { hAlign_ = alignment; }
    int horizontalAlignment() const { return hAlign_; }
    void setVerticalAlignment(int alignment) { vAlign_ = alignment; }
    int verticalAlignment() const { return vAlign_; }

    void enableShadow(const Size& offset, float opacity, float blur, const Color3B& color);
    void disableShadow() { shadow_ = false; }
    bool isShadowEnabled() const { return shadow_; }
    const Size& shadowOffset() const { return shadowOffset_; }
    float shadowOpacity() const { return shadowOpacity_; }
    float shadowBlur() const { return shadowBlur_; }
    const Color3B& shadowColor() const { return shadowColor_; }

    void enableStroke(const Color3B& color, float size);
    void disableStroke() { stroke_ = false; }
    bool isStrokeEnabled() const { return stroke_; }
    const Color3B& strokeColor() const { return strokeColor_; }
    float strokeSize() const { return strokeSize_; }

    void setFillColor(const Color3B& color) { fillColor_ = color; }
    const Color3B& fillColor() const { return fillColor_; }
    void setEllipsize(bool ellipsize) { ellipsize_ = ellipsize; }
    bool isEllipsize() const { return ellipsize_; }

    void setPreferredSizeCallback(SizeCallback callback) { callback_ = std::move(callback); }

    // Renders the text with the current settings into a new texture.
    void render();
    // Renders done so far (diagnostic).
    unsigned renderCount() const { return renders_; }
    // The text size of the last render, pixels.
    const Size& measuredSize() const { return measured_; }

    // Draws the texture; nothing before the first render or without text.
    void draw() override;

  private:
    std::string text_;
    std::string fontName_;
    float fontSize_ = 12.f;
    Size dimensions_;
    int hAlign_ = 0;
    int vAlign_ = 0;
    bool shadow_ = false;
    Size shadowOffset_;
    float shadowOpacity_ = 0.f;
    float shadowBlur_ = 0.f;
    Color3B shadowColor_{0, 0, 0};
    bool stroke_ = false;
    Color3B strokeColor_{0, 0, 0};
    float strokeSize_ = 0.f;
    Color3B fillColor_{255, 255, 255};
    bool ellipsize_ = false;
    SizeCallback callback_;
    unsigned renders_ = 0;
    Size measured_;
};

}  // namespace stage
