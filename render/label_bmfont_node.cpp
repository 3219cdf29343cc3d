/*
 * Lays out bitmap-font text from parsed configurations that labels share through a counted,
 * path-keyed cache. createFont takes a configuration from the cache and releaseConfig hands it
 * back, so the two must stay paired under the same path. Box, anchor, origin and alignment setters
 * store their value and call reposition, which recomputes the placement from all of them, so their
 * order does not matter.
 */
#include "render/label_bmfont_node.h"

#include <memory>
#include <unordered_map>

#include "animation/file_cache.h"
#include "engine/bitmap_font_config.h"
#include "platform/log.h"

namespace GL2 {
namespace {

constexpr const char* kTag = "render";

// An entry exists only while at least one label uses it; the map owns the configuration and labels
// hold plain pointers to it.
struct CachedConfig {
    std::unique_ptr<stage::BitmapFontConfig> config;
    int users = 0;
};

std::unordered_map<std::string, CachedConfig>& configCache() {
    static std::unordered_map<std::string, CachedConfig> cache;
    return cache;
}

unsigned g_parseCount = 0;

// Each non-null result counts as one use and must be matched by one giveBackConfig with the same
// path; the pointer stays valid until then.
const stage::BitmapFontConfig* acquireConfig(const std::string& path) {
    auto& cache = configCache();
    if (auto found = cache.find(path); found != cache.end()) {
        ++found->second.users;
        return found->second.config.get();
    }
    unsigned size = 0;
    const char* text =
        AnimationBuilder::FileCache::sharedFileCache()->readFile(path.c_str(), &size);
    if (text == nullptr) {
        MOX_LOGE(kTag, "GL2::LabelBMFontNode::createFont(): cannot read \"%s\"", path.c_str());
        return nullptr;
    }
    // Counted before parsing, so a text that fails to parse is included.
    ++g_parseCount;
    std::unique_ptr<stage::BitmapFontConfig> config =
        stage::BitmapFontConfig::parse(std::string_view(text, size), path);
    if (config == nullptr) {
        return nullptr;
    }
    // The entry is made only after a successful parse, so a failed path leaves nothing behind and
    // is read again next time.
    CachedConfig& entry = cache[path];
    entry.config = std::move(config);
    entry.users = 1;
    return entry.config.get();
}

void giveBackConfig(const std::string& path) {
    auto& cache = configCache();
    auto found = cache.find(path);
    if (found == cache.end()) {
        return;
    }
    if (--found->second.users <= 0) {
        cache.erase(found);
    }
}

// Alignments 0, 1, 2 give 0, 0.5, 1, or 1, 0.5, 0 when vertical; a value out of range counts as 0.
float anchorForAlignment(int alignment, bool vertical) {
    const float values[3] = {0.f, 0.5f, 1.f};
    const float v = values[alignment >= 0 && alignment <= 2 ? alignment : 0];
    return vertical ? 1.f - v : v;
}

}  // namespace

LabelBMFontNode::~LabelBMFontNode() {
    releaseConfig();
}

void LabelBMFontNode::releaseConfig() {
    if (config() == nullptr) {
        return;
    }
    // The label must let go of the configuration before it is given back, since the last user's
    // return frees it. The path is cleared last because it is the cache key.
    initWithConfig(nullptr);
    giveBackConfig(fontPath_);
    fontPath_.clear();
}

void LabelBMFontNode::createFont(const char* path, float size) {
    // Asking for the font already loaded returns here, so the size argument is then ignored too.
    if (config() != nullptr && (path == nullptr || fontPath_ == path)) {
        return;
    }
    if (path == nullptr) {
        return;
    }
    const std::string key = path;
    // The new configuration is acquired before the old one is released, so a failure keeps the
    // current font.
    const stage::BitmapFontConfig* fresh = acquireConfig(key);
    if (fresh == nullptr) {
        return;
    }
    releaseConfig();
    fontPath_ = key;
    initWithConfig(fresh);
    setScaleY(-1.f);
    reposition();
    if (size >= 0.f) {
        setFontSize(size);
    }
}

void LabelBMFontNode::setText(const std::string& text) {
    if (config() != nullptr) {
        setString(text);
    }
}

void LabelBMFontNode::setFontSize(float size) {
    if (config() != nullptr && config()->lineHeight() > 0.f) {
        // With a line height of 32, size 24 gives scale 0.75, and getFontSize returns 32 × 0.75 =
        // 24.
        setFontScale(size / config()->lineHeight());
    }
}

float LabelBMFontNode::getFontSize() const {
    return config() != nullptr ? config()->lineHeight() * fontScale() : 0.f;
}

void LabelBMFontNode::setSize(const stage::Size& size) {
    box_ = size;
    setWidth(size.width);
    reposition();
}

void LabelBMFontNode::setLabelAnchor(const stage::Point& anchor) {
    anchor_ = anchor;
    reposition();
}

void LabelBMFontNode::setHorizontalAlignment(HorizotalTextAlignment alignment) {
    hAlign_ = alignment;
    setAlignment(int(alignment));
    reposition();
}

void LabelBMFontNode::setVerticalAlignment(VerticalTextAlignment alignment) {
    vAlign_ = alignment;
    reposition();
}

void LabelBMFontNode::reposition() {
    const float w = box_.width;
    const float h = box_.height;
    // Anchors are compared exactly: any value other than 0.5 or 1 is placed like 0. Box 200 × 50,
    // anchor (0.5, 0.5), right and top: dx = −100, dy = −25, so x = 100, y = −25 from the origin,
    // with engine anchor (1, 1).
    const float dx = anchor_.x == 0.5f ? -w / 2.f : (anchor_.x == 1.f ? -w : 0.f);
    const float dy = anchor_.y == 0.5f ? -h / 2.f : (anchor_.y == 1.f ? -h : 0.f);
    float x = dx;
    if (hAlign_ == HorizotalTextAlignment::Center) {
        x = dx + w / 2.f;
    } else if (hAlign_ == HorizotalTextAlignment::Right) {
        x = dx + w;
    }
    float y = dy;
    if (vAlign_ == VerticalTextAlignment::Middle) {
        y = dy + h / 2.f;
    } else if (vAlign_ == VerticalTextAlignment::Bottom) {
        y = dy + h;
    }
    setAnchorPoint(stage::Point(anchorForAlignment(int(hAlign_), false),
                                anchorForAlignment(int(vAlign_), true)));
    setPosition(origin_.x + x, origin_.y + y);
}

void LabelBMFontNode::setContainerOrigin(const stage::Point& origin) {
    origin_ = origin;
    reposition();
}

void LabelBMFontNode::setFontFillColor(const Color& color) {
    // The colour lives on the parent, so without one the call has no effect and the getter reports
    // white.
    if (parent() != nullptr) {
        parent()->setColor(stage::Color3F(color.red, color.green, color.blue));
    }
}

Color LabelBMFontNode::getFontFillColor() const {
    if (parent() == nullptr) {
        return Color{1.f, 1.f, 1.f};
    }
    const stage::Color3F& c = parent()->color();
    return Color{c.r, c.g, c.b};
}

int LabelBMFontNode::configUseCount(const std::string& path) {
    auto found = configCache().find(path);
    return found == configCache().end() ? 0 : found->second.users;
}

unsigned LabelBMFontNode::configParseCount() {
    return g_parseCount;
}

}  // namespace GL2
