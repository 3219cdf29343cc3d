/*
 * Keeps a label's glyph run in step with its font, text and layout settings. A setter that changes
 * a value calls relayout(), which drops the old run, lays the text out through source_ and adds
 * the result as a new run. Source answers from the label's current config_ and pages_, so both
 * must be in place before relayout() is called.
 */
#include "engine/bitmap_font_label.h"

#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";

}  // namespace

BitmapFontLabel::BitmapFontLabel() {
    setAnchorPoint(Point(0.5f, 0.5f));
}

BitmapFontLabel::~BitmapFontLabel() {
    releasePages();
}

void BitmapFontLabel::releasePages() {
    for (Texture* page : pages_) {
        if (page != nullptr) {
            page->release();
        }
    }
    pages_.clear();
}

void BitmapFontLabel::initWithConfig(const BitmapFontConfig* config) {
    // Empties pages_ as well, so a slot the new font does not fill cannot keep a texture of the
    // old one.
    releasePages();
    config_ = config;
    if (config_ != nullptr) {
        for (const auto& [id, file] : config_->pages()) {
            // Ids may have gaps, which stay null: pages 0 and 3 give four slots, with 1 and 2
            // empty.
            if (size_t(id) >= pages_.size()) {
                pages_.resize(size_t(id) + 1, nullptr);
            }
            Texture* texture = TextureCache::shared().addImage(file);
            if (texture == nullptr) {
                MOX_LOGE(kTag,
                         "stage::BitmapFontLabel::initWithConfig(): page %d \"%s\" of \"%s\" "
                         "does not load; its glyphs are not drawn",
                         id, file.c_str(), config_->path().c_str());
                continue;
            }
            // Balanced by releasePages(), which runs on the next font and in the destructor.
            texture->retain();
            pages_[size_t(id)] = texture;
        }
    }
    relayout();
}

void BitmapFontLabel::setString(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    relayout();
}

void BitmapFontLabel::setFontScale(float scale) {
    if (scale != scale_) {
        scale_ = scale;
        relayout();
    }
}

void BitmapFontLabel::setWidth(float width) {
    if (width != width_) {
        width_ = width;
        relayout();
    }
}

void BitmapFontLabel::setAlignment(int horizontal) {
    if (horizontal != alignment_) {
        alignment_ = horizontal;
        relayout();
    }
}

void BitmapFontLabel::relayout() {
    // Comes before the null check so that a label that loses its font also loses its old text.
    clearRuns();
    if (config_ == nullptr) {
        setContentSize(Size());
        return;
    }
    GlyphLayoutParams params;
    params.fontScale = scale_;
    params.wrapWidth = width_;
    params.horizontalAlignment = alignment_;
    layout(source_, detail::decodeUtf8(text_), params);
    addRun(source_, Color4B{255, 255, 255, 255}, Point());
}

const GlyphMetrics* BitmapFontLabel::Source::glyph(char32_t code) {
    return label_.config_ != nullptr ? label_.config_->glyph(code) : nullptr;
}

float BitmapFontLabel::Source::kerning(char32_t left, char32_t right) const {
    return label_.config_ != nullptr ? label_.config_->kerning(left, right) : 0.f;
}

float BitmapFontLabel::Source::lineHeight() const {
    return label_.config_ != nullptr ? label_.config_->lineHeight() : 0.f;
}

// A glyph may name a page that has no "page" line or did not load; both cases give null here
// instead of an index past the table.
Texture* BitmapFontLabel::Source::pageTexture(int page) {
    return page >= 0 && size_t(page) < label_.pages_.size() ? label_.pages_[size_t(page)] : nullptr;
}

}  // namespace stage
