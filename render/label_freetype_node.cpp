/*
 * Adapts label values to a glyph-atlas label that wants integer sizes and byte colours. createFont
 * decides between a TTF file and a system font, and the later font size calls follow that choice
 * through usesTTFConfig. Position depends on both the container origin and the box height, so
 * setSize and setContainerOrigin each recompute it.
 */
#include "render/label_freetype_node.h"

#include <cmath>

#include "engine/file_utils.h"

namespace GL2 {
namespace {

// Clamping keeps the float-to-int conversion in range; NaN and infinities give 0, and 12.9 gives
// 12.
int truncated(float v) {
    return std::isfinite(v) ? int(std::clamp(std::trunc(v), -65536.f, 65536.f)) : 0;
}

stage::Color4B withAlpha(const Color& c, uint8_t alpha) {
    return {detail::toByte(c.red), detail::toByte(c.green), detail::toByte(c.blue), alpha};
}

}  // namespace

void LabelFreeTypeNode::createFont(const char* font, float size) {
    const std::string path = stage::FileUtils::instance().fullPathForFilename(font);
    if (!path.empty()) {
        setTTFConfig(path, truncated(size), 0);
    } else {
        setSystemFont(font, size);
    }
    setScaleY(-1.f);
}

void LabelFreeTypeNode::setFontSize(float size) {
    if (usesTTFConfig()) {
        // Sizes are compared after truncation, so 24.7 on a size of 24 changes nothing. The
        // current outline is passed along because the configuration is replaced as a whole.
        if (truncated(size) != ttfSize()) {
            setTTFConfig(ttfFile(), truncated(size), ttfOutline());
        }
        return;
    }
    setSystemFont(systemFontName(), size);
}

float LabelFreeTypeNode::getFontSize() const {
    return usesTTFConfig() ? float(ttfSize()) : systemFontSize();
}

const char* LabelFreeTypeNode::getFont() const {
    return usesTTFConfig() ? ttfFile().c_str() : systemFontName().c_str();
}

void LabelFreeTypeNode::setSize(const stage::Size& size) {
    setDimensions(size);
    setPosition(origin_.x, origin_.y + size.height);
}

void LabelFreeTypeNode::setContainerOrigin(const stage::Point& origin) {
    origin_ = origin;
    setPosition(origin_.x, origin_.y + dimensions().height);
}

void LabelFreeTypeNode::setLabelAnchor(const stage::Point& anchor) {
    // With height 100, anchor y 0.5 and origin y 50, the position is 150 and the engine anchor
    // −0.5; flipped, the text box then spans 0 to 100, exactly the container's box.
    setAnchorPoint(stage::Point(anchor.x, -anchor.y));
}

void LabelFreeTypeNode::setHorizontalAlignment(HorizotalTextAlignment alignment) {
    setAlignment(int(alignment), verticalAlignment());
}

void LabelFreeTypeNode::setVerticalAlignment(VerticalTextAlignment alignment) {
    setAlignment(horizontalAlignment(), int(alignment));
}

void LabelFreeTypeNode::setFontFillColor(const Color& color) {
    const stage::Color3B c = detail::fillToBytes(color);
    setTextColor({c.r, c.g, c.b, 255});
}

Color LabelFreeTypeNode::getFontFillColor() const {
    const stage::Color4B& c = textColor();
    return detail::bytesToFill({c.r, c.g, c.b});
}

void LabelFreeTypeNode::enableShadow(const stage::Size& offset, float blur, const Color& color,
                                     float opacity, bool /*updateNow*/) {
    // Opacity 0.5 becomes alpha 127, which getShadowOpacity reads back as about 0.498.
    GlyphAtlasLabel::enableShadow(
        withAlpha(color, detail::toByte(opacity * 255.f)),
        stage::Size(float(truncated(offset.width)), float(truncated(offset.height))),
        truncated(blur));
}

Color LabelFreeTypeNode::getShadowColor() const {
    const stage::Color4B& c = shadowColor();
    return detail::bytesToEffect({c.r, c.g, c.b});
}

void LabelFreeTypeNode::enableStroke(const Color& color, float size, bool /*updateNow*/) {
    // A size below 1, such as 0.9, truncates to 0 and therefore turns the outline off.
    if (truncated(size) <= 0) {
        disableOutline();
        return;
    }
    enableOutline(withAlpha(color, 255), truncated(size));
}

Color LabelFreeTypeNode::getStrokeColor() const {
    const stage::Color4B& c = outlineColor();
    return detail::bytesToEffect({c.r, c.g, c.b});
}

}  // namespace GL2
