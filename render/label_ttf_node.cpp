/*
 * Renders text into a texture, either at the base font size or, with auto-scale, at a size matched
 * to the scale on screen. Text and alignment changes go through refresh, which renders at once or
 * leaves a request for update. Each frame update decides whether calcAutoScale may run; that picks
 * the raster size and sets the inverse node scale, so the text keeps its apparent size. Measured
 * sizes come back through onMeasured, which reports changes to the animation node. Tuning values
 * are shared by all labels.
 */
#include "render/label_ttf_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/detail/label_support.h"
#include "render/environment.h"
#include "render/label_hooks.h"

namespace GL2 {
namespace {

struct Settings {
    unsigned minFontSize = 8;
    unsigned maxFontSize = 32;
    unsigned flatScaleFrame = 10;
    unsigned interval = 8;
    unsigned additional = 3;
    unsigned accumulator = 0;
};

Settings g_settings;

float usableRetinaScale() {
    const float k = getRetinaScale();
    return std::isfinite(k) && k > 0.f ? k : 1.f;
}

// Used for values that are divided by, so zero, negative and non-finite input becomes 1.
float usable(float v) {
    return std::isfinite(v) && v > 0.f ? v : 1.f;
}

}  // namespace

LabelTTFNode::LabelTTFNode() {
    // Staggers the periodic checks: with the default step of 3, successive labels start their
    // counters at 3, 6, 9 and so on, wrapping at 256, instead of all checking in the same frame.
    g_settings.accumulator += g_settings.additional;
    frameCounter_ = static_cast<uint8_t>(g_settings.accumulator);
    setFlipY(true);
    setAnchorPoint(stage::Point(0.f, 0.f));
    setPreferredSizeCallback([this](const stage::Size& pixels) { onMeasured(pixels); });
    scheduleUpdate();
}

void LabelTTFNode::createFont(const char* font, float size) {
    // A negative size keeps the base size set earlier.
    if (size >= 0.f) {
        baseFontSize_ = size;
    }
    // Any earlier text is dropped, so the text has to be set after the font.
    setString("");
    setFontName(font != nullptr ? font : "");
    TrueTypeLabel::setFontSize(baseFontSize_);
    fontCreated_ = true;
}

void LabelTTFNode::refresh() {
    if (isAutoScale()) {
        setFlag(kReRender, true);
    } else {
        render();
    }
}

void LabelTTFNode::setText(const std::string& text) {
    if (text == string()) {
        return;
    }
    setString(text);
    refresh();
}

void LabelTTFNode::setFontSize(float size) {
    baseFontSize_ = size;
    // With auto-scale only the base size is recorded, because the engine's font size then belongs
    // to calcAutoScale.
    if (!isAutoScale()) {
        TrueTypeLabel::setFontSize(size);
        render();
    }
}

void LabelTTFNode::setSize(const stage::Size& size) {
    baseDimensions_ = size;
    if (!isAutoScale()) {
        setDimensions(size);
        render();
    }
}

void LabelTTFNode::setHorizontalAlignment(HorizotalTextAlignment alignment) {
    TrueTypeLabel::setHorizontalAlignment(int(alignment));
    refresh();
}

void LabelTTFNode::setVerticalAlignment(VerticalTextAlignment alignment) {
    TrueTypeLabel::setVerticalAlignment(int(alignment));
    refresh();
}

void LabelTTFNode::setFontFillColor(const Color& color) {
    setFillColor(detail::fillToBytes(color));
    render();
}

Color LabelTTFNode::getFontFillColor() const {
    return detail::bytesToFill(fillColor());
}

void LabelTTFNode::enableShadow(const stage::Size& offset, float blur, const Color& color,
                                float opacity, bool updateNow) {
    TrueTypeLabel::enableShadow(offset, opacity, blur, detail::effectToBytes(color));
    if (updateNow) {
        render();
    }
}

void LabelTTFNode::disableShadow() {
    TrueTypeLabel::disableShadow();
    render();
}

Color LabelTTFNode::getShadowColor() const {
    return detail::bytesToEffect(shadowColor());
}

void LabelTTFNode::enableStroke(const Color& color, float size, bool updateNow) {
    TrueTypeLabel::enableStroke(detail::effectToBytes(color), size);
    if (updateNow) {
        render();
    }
}

void LabelTTFNode::disableStroke() {
    TrueTypeLabel::disableStroke();
    render();
}

Color LabelTTFNode::getStrokeColor() const {
    return detail::bytesToEffect(strokeColor());
}

// Restores the font size and box that calcAutoScale may have replaced with scaled ones.
void LabelTTFNode::renderAtBase() {
    TrueTypeLabel::setFontSize(baseFontSize_);
    setDimensions(baseDimensions_);
    render();
}

void LabelTTFNode::setIsAutoScale(bool autoScale) {
    if (autoScale == isAutoScale()) {
        return;
    }
    setFlag(kAutoScale, autoScale);
    if (autoScale) {
        scheduleUpdate();
        return;
    }
    // The inverse scale suits only the scaled raster, so it must be undone when rendering returns
    // to the base size.
    setScale(1.f);
    renderAtBase();
    unscheduleUpdate();
}

// Multiplies the alpha of the label and its ancestors: 0.5 under 0.01 gives 0.005, which counts as
// hidden. Position is not considered.
bool LabelTTFNode::isShownOnScreen() const {
    float alpha = 1.f;
    for (const stage::Node* n = this; n != nullptr; n = n->parent()) {
        if (!n->isVisible()) {
            return false;
        }
        alpha *= n->alpha();
    }
    return alpha > 0.01f;
}

void LabelTTFNode::update(float /*dt*/) {
    // While any of these holds, the counter stands still and a pending re-render request is kept
    // for a later frame.
    if (!isAutoScale() || !fontCreated_ || isTransformDirty() || !isShownOnScreen()) {
        return;
    }
    // A requested render is forced, whereas a tiny label is merely re-evaluated, on every frame
    // instead of once per interval.
    if (isReRenderRequested() || isTiny()) {
        calcAutoScale(isReRenderRequested());
        frameCounter_ = 0;
        setFlag(kReRender, false);
        return;
    }
    if (frameCounter_ >= g_settings.interval) {
        auto* node =
            parent() != nullptr
                ? static_cast<AnimationBuilder::AnimationBuilderNode*>(parent()->userData())
                : nullptr;
        // Skipping unsteady scales avoids rendering a new texture at each step of a scaling
        // animation.
        if (node != nullptr && labelHooks().isEqualScale != nullptr &&
            labelHooks().isEqualScale(node)) {
            calcAutoScale(false);
        }
        frameCounter_ = 0;
    }
    ++frameCounter_;
}

int LabelTTFNode::calcAutoScale(bool force) {
    if (!isAutoScale()) {
        renderAtBase();
        return int(baseFontSize_);
    }
    // The parent's transform is used because the label's own scale is the result computed here;
    // the larger axis scale wins.
    const stage::AffineTransform t =
        parent() != nullptr ? parent()->nodeToWorldTransform() : stage::AffineTransform();
    const float w = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
    const float k = usableRetinaScale();
    const float base = usable(baseFontSize_);
    float s = std::isfinite(w) ? w : 1.f;
    // Base 20, retina scale 2 and world scale 1 give p = 40, within the default limits 16 and 64;
    // the text is rendered at 40 and shown at scale 1 / 2.
    const int p = int(std::trunc(0.5f + base * k * s));
    const int lo = std::max(1, int(std::trunc(float(g_settings.minFontSize) * k)));
    const int hi = std::max(lo, int(std::trunc(float(g_settings.maxFontSize) * k)));
    if (p < lo) {
        // Subtracting 0.5 offsets the rounding used for n. In the same example at world scale 3, p
        // = 120 exceeds 64, so s = 63.5 / 40 = 1.5875, n = 64 and the node scale is about 0.315. A
        // world scale of 0 is raised here as well, which keeps the division below defined.
        s = (float(lo) - 0.5f) / (base * k);
    } else if (p > hi) {
        s = (float(hi) - 0.5f) / (base * k);
    }
    const float selfScale = 1.f / (s * k);
    // Set before the early return, so the node scale follows the parent even when the raster size
    // stays the same.
    setScale(selfScale);
    setFlag(kTiny, selfScale < 0.1f);
    const int n = std::max(1, int(std::trunc(0.5f + base * k * s)));
    const int current = int(std::trunc(fontSize()));
    if (current == n && !force) {
        return n;
    }
    // The box grows by the same ratio as the font: base 20 rendered at 40 turns 100 × 30 into 200
    // × 60.
    const stage::Size box(std::trunc(float(n) / base * baseDimensions_.width),
                          std::trunc(float(n) / base * baseDimensions_.height));
    // Empty text is rendered only when forced, which is how clearing the text through setText
    // still replaces the old image.
    if (((dimensions() != box || current != n) && !string().empty()) || force) {
        TrueTypeLabel::setFontSize(float(n));
        setDimensions(box);
        render();
    }
    return n;
}

void LabelTTFNode::onMeasured(const stage::Size& pixels) {
    const float k = usableRetinaScale();
    // Pixels become points rounded up: 101 pixels at retina scale 2 give 51. An unchanged result
    // raises no action.
    const stage::Size size(std::ceil(pixels.width / k), std::ceil(pixels.height / k));
    if (size == preferredSize_) {
        return;
    }
    preferredSize_ = size;
    auto* node = parent() != nullptr
                     ? static_cast<AnimationBuilder::AnimationBuilderNode*>(parent()->userData())
                     : nullptr;
    if (node == nullptr || labelHooks().raiseCustomAction == nullptr) {
        return;
    }
    char params[256];
    // The fragment starts with a comma because it is extra text to follow other parameters.
    std::snprintf(params, sizeof(params), ",\"width\":%d,\"height\":%d", int(size.width),
                  int(size.height));
    labelHooks().raiseCustomAction(node, kSizeChangedAction, params);
}

void LabelTTFNode::setRetinaScale(float scale) {
    GL2::setRetinaScale(scale);
}

float LabelTTFNode::getRetinaScale() {
    return GL2::getRetinaScale();
}

void LabelTTFNode::setConfig(unsigned minFontSize, unsigned maxFontSize, unsigned flatScaleFrame) {
    // The minimum is settled first since it bounds the maximum: (40, 20) becomes 40 and 40.
    g_settings.minFontSize = std::clamp(minFontSize, 1u, 4096u);
    g_settings.maxFontSize = std::clamp(maxFontSize, g_settings.minFontSize, 4096u);
    g_settings.flatScaleFrame = flatScaleFrame;
}

void LabelTTFNode::setAutoScaleUndateInterval(unsigned interval, unsigned additional) {
    // The interval takes effect at the next update of existing labels; the additional step matters
    // only to labels created later.
    g_settings.interval = std::clamp(interval, 1u, 255u);
    g_settings.additional = std::min(additional, 255u);
}

unsigned LabelTTFNode::getFlatScaleFrame() {
    return g_settings.flatScaleFrame;
}
unsigned LabelTTFNode::getMinFontSize() {
    return g_settings.minFontSize;
}
unsigned LabelTTFNode::getMaxFontSize() {
    return g_settings.maxFontSize;
}
unsigned LabelTTFNode::getAutoScaleInterval() {
    return g_settings.interval;
}
unsigned LabelTTFNode::getAutoScaleAdditional() {
    return g_settings.additional;
}

void LabelTTFNode::resetSettings() {
    // This also restarts the stagger accumulator; the retina scale is kept elsewhere and stays as
    // it is.
    g_settings = Settings();
}

}  // namespace GL2
