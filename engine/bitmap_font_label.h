#pragma once
// A label drawn from a bitmap font (bitmap_font_config.h): each glyph is a quad of the font's
// page images, drawn in one batch per page (glyph_label.h).
//
// The configuration is shared and not owned: it must outlive the label (or the next
// initWithConfig). Page images are loaded through the engine's texture cache and held by the
// label; a page that does not load leaves its glyphs undrawn (logged once per page).
//
// Font scale multiplies every metric (the node's own scale stays free for animation). Wrap
// width in points (0: lines break only at "\n"); alignment 0 left, 1 centre, 2 right of each
// line within the widest line. The content size is the laid-out text (widest line × lines).

#include <string>
#include <vector>

#include "engine/bitmap_font_config.h"
#include "engine/glyph_label.h"

namespace stage {

class BitmapFontLabel : public GlyphLabel {
  public:
    // Starts with an anchor of (0.5, 0.5) and no font.
    BitmapFontLabel();
    ~BitmapFontLabel() override;

    // Uses config (null: no font) and loads its pages. Relays out the current text.
    void initWithConfig(const BitmapFontConfig* config);
    const BitmapFontConfig* config() const { return config_; }

    // UTF-8 text.
    void setString(const std::string& text);
    const std::string& string() const { return text_; }
    void setFontScale(float scale);
    float fontScale() const { return scale_; }
    void setWidth(float width);
    float width() const { return width_; }
    void setAlignment(int horizontal);
    int alignment() const { return alignment_; }

  private:
    class Source : public GlyphSource {
      public:
        explicit Source(BitmapFontLabel& label) : label_(label) {}
        const GlyphMetrics* glyph(char32_t code) override;
        float kerning(char32_t left, char32_t right) const override;
        float lineHeight() const override;
        Texture* pageTexture(int page) override;

      private:
        BitmapFontLabel& label_;
    };

    void relayout();
    void releasePages();

    const BitmapFontConfig* config_ = nullptr;
    std::vector<Texture*> pages_;  // by page id, null where a page did not load
    Source source_{*this};
    std::string text_;
    float scale_ = 1.f;
    float width_ = 0.f;
    int alignment_ = 0;
};

}  // namespace stage
