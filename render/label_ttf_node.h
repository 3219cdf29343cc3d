#pragma once
// The TrueType label kind: an engine TrueType label (a texture rendered by FreeType) whose
// rendering resolution follows its size on screen (auto-scale), and which reports its
// measured size to the page.
//
// Auto-scale (on by default): the label keeps a base font size (12) and base box (10 × 10)
// at scale 1. Each visible frame it may work out the pixel size n it should render at from
// the container's world scale w and the retina scale k: n = trunc(0.5 + base × k × w), kept
// within trunc(min × k) .. trunc(max × k) (the process-wide 8 and 32 by default); it renders
// at n pixels with the box scaled by n / base, and shows itself at 1 / (s × k) where s is the
// scale that n stands for, so its on-screen size follows the base size. The texture is
// rendered again only when n or the box changes, or when a re-render was requested (new text
// while auto-scaling). Re-evaluation happens every "interval" frames (8) while the animation
// node's scale is steady, on every frame while the label is tiny (self-scale below 0.1), and
// never while the label or an ancestor is hidden, or the product of their alphas is 0.01 or
// less. New labels start their frame counters staggered by "additional" (3).
//
// Without auto-scale the label renders at the base font size and box whenever they, the
// text or the colours change.
//
// Bounds: a zero or negative base size, world scale or retina scale never divides; pixel
// sizes stay ≥ 1; the settings are clamped (interval 1..255, stagger 0..255, minimum font
// size ≥ 1, maximum ≥ minimum).
//
// Size report: after each rendering the measured text size in pixels becomes points,
// (ceil(width / k), ceil(height / k)); when it differs from the last one, the custom action
// "action_label_preferrerd_size_changed" is raised for the container's animation node with
// the parameter text ,"width":W,"height":H (label_hooks.h).
//
// The texture is flipped vertically so the text stands upright under the flipped layer root.
// The anchor starts at (0, 0), as the container's does.
// Shadow and stroke colours are 0..255, the fill colour 0..1 (truncated and clamped to bytes).
//
// GL thread only.

#include <cstdint>
#include <string>

#include "engine/true_type_label.h"
#include "render/label.h"

namespace GL2 {

class LabelTTFNode : public stage::TrueTypeLabel {
  public:
    static constexpr const char* kSizeChangedAction = "action_label_preferrerd_size_changed";

    LabelTTFNode();

    void createFont(const char* font, float size);
    void setText(const std::string& text);
    const char* getText() const { return string().c_str(); }
    void setFontSize(float size);
    float getFontSize() const { return fontSize(); }
    const char* getFont() const { return fontName().c_str(); }
    void setSize(const stage::Size& size);
    stage::Size getSize() const { return baseDimensions_; }
    void setLabelAnchor(const stage::Point& anchor) { setAnchorPoint(anchor); }
    // Sits at the container's anchor point.
    void setContainerOrigin(const stage::Point& origin) { setPosition(origin); }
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
    void disableShadow();
    bool isShadowEnabled() const { return TrueTypeLabel::isShadowEnabled(); }
    stage::Size getShadowOffset() const { return shadowOffset(); }
    float getShadowBlur() const { return shadowBlur(); }
    Color getShadowColor() const;
    float getShadowOpacity() const { return shadowOpacity(); }
    void enableStroke(const Color& color, float size, bool updateNow);
    void disableStroke();
    bool isStrokeEnabled() const { return TrueTypeLabel::isStrokeEnabled(); }
    Color getStrokeColor() const;
    float getStrokeSize() const { return strokeSize(); }
    void setIsAutoScale(bool autoScale);
    bool isAutoScale() const { return (flags_ & kAutoScale) != 0; }
    void setIsEllipsize(bool ellipsize) { setEllipsize(ellipsize); }
    bool isEllipsize() const { return TrueTypeLabel::isEllipsize(); }

    // Per-frame work of auto-scale (scheduled while it is on).
    void update(float dt) override;
    // Works out the pixel size and box for the current world scale and renders when they
    // changed (or when forced); returns the pixel size.
    int calcAutoScale(bool force);

    bool isTiny() const { return (flags_ & kTiny) != 0; }
    bool isReRenderRequested() const { return (flags_ & kReRender) != 0; }
    uint8_t frameCounter() const { return frameCounter_; }
    const stage::Size& preferredSize() const { return preferredSize_; }
    float baseFontSize() const { return baseFontSize_; }

    // Process-wide settings.
    static void setRetinaScale(float scale);
    static float getRetinaScale();
    static void setConfig(unsigned minFontSize, unsigned maxFontSize, unsigned flatScaleFrame);
    static void setAutoScaleUndateInterval(unsigned interval, unsigned additional);
    static unsigned getFlatScaleFrame();
    static unsigned getMinFontSize();
    static unsigned getMaxFontSize();
    static unsigned getAutoScaleInterval();
    static unsigned getAutoScaleAdditional();
    // Back to the defaults (8, 32, 10; 8, 3; stagger accumulator 0). For tests.
    static void resetSettings();

  private:
    static constexpr uint8_t kAutoScale = 1u << 0;
    static constexpr uint8_t kReRender = 1u << 1;
    static constexpr uint8_t kTiny = 1u << 2;

    void setFlag(uint8_t bit, bool on) {
        flags_ = static_cast<uint8_t>(on ? (flags_ | bit) : (flags_ & ~bit));
    }
    // Renders now without auto-scale, asks for a re-render with it.
    void refresh();
    void renderAtBase();
    bool isShownOnScreen() const;
    void onMeasured(const stage::Size& pixels);

    stage::Size preferredSize_;
    stage::Size baseDimensions_{10.f, 10.f};
    float baseFontSize_ = 12.f;
    uint8_t frameCounter_ = 0;
    uint8_t flags_ = kAutoScale;
    bool fontCreated_ = false;
};

}  // namespace GL2
