#pragma once
// Helpers every label kind shares: the "{n}" line-break markers, colour conversion with
// clamping, and the defaults for effects a kind does not support.

#include <cstdint>
#include <string>

#include "engine/color.h"
#include "engine/geometry.h"
#include "render/color.h"

namespace GL2::detail {

// When the first "{" of text is followed by "n", every "{n}" becomes "\n"; otherwise the text
// is returned unchanged. Null reads as empty.
std::string expandLineBreaks(const char* text);

// trunc(v) clamped to 0..255 (NaN gives 0).
uint8_t toByte(float v);
// Components scaled by 255 (fill colours, 0..1) or taken as they are (shadow and stroke
// colours, 0..255), truncated and clamped to bytes.
stage::Color3B fillToBytes(const Color& color);
stage::Color3B effectToBytes(const Color& color);
Color bytesToFill(const stage::Color3B& color);
Color bytesToEffect(const stage::Color3B& color);

// Shadow, stroke, auto-scale and ellipsis of a kind that has none of them: setters do nothing,
// getters report "off" and zeros.
class UnsupportedLabelEffects {
  public:
    void enableShadow(const stage::Size&, float, const Color&, float, bool) {}
    void disableShadow() {}
    bool isShadowEnabled() const { return false; }
    stage::Size getShadowOffset() const { return stage::Size(); }
    float getShadowBlur() const { return 0.f; }
    Color getShadowColor() const { return Color{}; }
    float getShadowOpacity() const { return 0.f; }
    void enableStroke(const Color&, float, bool) {}
    void disableStroke() {}
    bool isStrokeEnabled() const { return false; }
    Color getStrokeColor() const { return Color{}; }
    float getStrokeSize() const { return 0.f; }
    void setIsAutoScale(bool) {}
    void setIsEllipsize(bool) {}
    bool isEllipsize() const { return false; }
};

}  // namespace GL2::detail
