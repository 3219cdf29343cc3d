/*
 * Turns the label's font, text and effect settings into glyph runs that the base class draws. The
 * font setters go through reloadFont(), which swaps the shared atlas and then calls relayout();
 * the other setters store their value and call relayout() themselves. Runs are therefore rebuilt
 * inside the setter call, not at draw time, and several changes in a row cost one layout each.
 */
#include "engine/glyph_atlas_label.h"

#include <cmath>

#include "engine/font_library.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";

}  // namespace

GlyphAtlasLabel::GlyphAtlasLabel() = default;
GlyphAtlasLabel::~GlyphAtlasLabel() = default;

bool GlyphAtlasLabel::setTTFConfig(const std::string& file, int size, int outline) {
    // A non-empty ttfFile_ takes precedence over systemName_ in reloadFont(), so each font setter
    // clears the other's name.
    ttfFile_ = file;
    ttfSize_ = std::max(1, size);
    outline_ = std::max(0, outline);
    systemName_.clear();
    reloadFont();
    return atlas_ != nullptr;
}

void GlyphAtlasLabel::setSystemFont(const std::string& name, float size) {
    ttfFile_.clear();
    systemName_ = name;
    systemSize_ = size;
    reloadFont();
}

void GlyphAtlasLabel::reloadFont() {
    // The views refer to the atlas, so they go before the handle that may be its last owner. Old
    // runs still point at these views until relayout() clears them; nothing may draw in between.
    fill_.reset();
    outline_view_.reset();
    shadow_view_.reset();
    atlas_.reset();
    std::string file;
    int pixels = 1;
    if (!ttfFile_.empty()) {
        file = FontLibrary::shared().resolve(ttfFile_);
        pixels = ttfSize_;
    } else if (!systemName_.empty()) {
        file = FontLibrary::shared().resolve(systemName_);
        // std::clamp lets NaN through and lround has no defined result for it, so a non-finite
        // size becomes 1 pixel. A size of 17.5 gives 18, and 900 is held at 512.
        pixels =
            std::isfinite(systemSize_) ? int(std::lround(std::clamp(systemSize_, 1.f, 512.f))) : 1;
    }
    if (!file.empty()) {
        atlas_ = GlyphAtlas::forFont(file, pixels);
    }
    if (atlas_ == nullptr && (!ttfFile_.empty() || !systemName_.empty())) {
        MOX_LOGE(kTag, "stage::GlyphAtlasLabel::reloadFont(): no font for \"%s\"",
                 usesTTFConfig() ? ttfFile_.c_str() : systemName_.c_str());
    }
    relayout();
}

void GlyphAtlasLabel::setString(const std::string& text) {
    if (text != text_) {
        text_ = text;
        relayout();
    }
}

void GlyphAtlasLabel::setTextColor(const Color4B& color) {
    textColor_ = color;
    relayout();
}

void GlyphAtlasLabel::setDimensions(const Size& dimensions) {
    dimensions_ = dimensions;
    relayout();
}

void GlyphAtlasLabel::setAlignment(int horizontal, int vertical) {
    hAlign_ = horizontal;
    vAlign_ = vertical;
    relayout();
}

void GlyphAtlasLabel::enableOutline(const Color4B& color, int size) {
    outlineColor_ = color;
    outline_ = std::max(0, size);
    relayout();
}

void GlyphAtlasLabel::disableOutline() {
    outline_ = 0;
    relayout();
}

void GlyphAtlasLabel::enableShadow(const Color4B& color, const Size& offset, int blur) {
    shadow_ = true;
    shadowColor_ = color;
    shadowOffset_ = offset;
    shadowBlur_ = std::clamp(blur, 0, 64);
    relayout();
}

void GlyphAtlasLabel::disableShadow() {
    shadow_ = false;
    relayout();
}

void GlyphAtlasLabel::relayout() {
    // Runs keep raw pointers to the views, so they are dropped before the views below are
    // replaced.
    clearRuns();
    if (atlas_ == nullptr) {
        setContentSize(dimensions_);
        return;
    }
    if (fill_ == nullptr) {
        fill_ = std::make_unique<GlyphAtlas::View>(*atlas_, GlyphAtlas::Variant::Fill, 0);
    }
    GlyphLayoutParams params;
    params.wrapWidth = std::max(0.f, dimensions_.width);
    params.box = dimensions_;
    params.horizontalAlignment = hAlign_;
    params.verticalAlignment = vAlign_;
    // Lines are broken with the fill's metrics, and the runs added below reuse them. This call
    // must come before the first addRun().
    layout(*fill_, detail::decodeUtf8(text_), params);
    if (shadow_) {
        // The radius is fixed when a view is built, so the effect views are made anew each time. A
        // blur of 0 takes the sharp fill glyphs and needs no variant of its own.
        shadow_view_ = std::make_unique<GlyphAtlas::View>(
            *atlas_, shadowBlur_ > 0 ? GlyphAtlas::Variant::Blur : GlyphAtlas::Variant::Fill,
            shadowBlur_);
        addRun(*shadow_view_, shadowColor_, Point(shadowOffset_.width, shadowOffset_.height));
    }
    if (outline_ > 0) {
        outline_view_ =
            std::make_unique<GlyphAtlas::View>(*atlas_, GlyphAtlas::Variant::Outline, outline_);
        addRun(*outline_view_, outlineColor_, Point());
    }
    addRun(*fill_, textColor_, Point());
}

}  // namespace stage
