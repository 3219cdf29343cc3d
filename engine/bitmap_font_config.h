#pragma once
// A bitmap font in the AngelCode BMFont text format (".fnt"), parsed: line height and base,
// the page images, the glyphs and the kerning pairs.
//
// The format is one tag a line ("info", "common", "page", "chars", "char", "kernings",
// "kerning") followed by key=value pairs; values may be quoted. What the parser accepts:
// - "common" gives lineHeight and base; without it both are 0 (logged: lines then overlap).
// - "page id=N file=..." for N in 0..255; the file is taken relative to the ".fnt" file's
//   folder (an absolute file name as it is).
// - "char" lines need id, x, y, width, height and xadvance (xoffset, yoffset, page default to
//   0); ids past U+10FFFF, negative sizes and values outside 32 bits make the line bad.
// - "chars count" and "kernings count" are hints only and never size anything.
// - Bad and truncated lines are skipped; the parse logs how many it skipped.
// A text without any glyph is not a font: parse() returns null (logged).
//
// Immutable after parsing; shared by the labels that use it (their owner counts them).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/glyph_source.h"

namespace stage {

class BitmapFontConfig {
  public:
    // Parses the text of a ".fnt" file read from fntPath (used to find the pages).
    static std::unique_ptr<BitmapFontConfig> parse(std::string_view text,
                                                   const std::string& fntPath);

    float lineHeight() const { return lineHeight_; }
    float base() const { return base_; }
    // Page image paths by page id (ids without a "page" line are absent).
    const std::map<int, std::string>& pages() const { return pages_; }
    // Null when the font has no glyph for code.
    const GlyphMetrics* glyph(char32_t code) const;
    float kerning(char32_t left, char32_t right) const;
    size_t glyphCount() const { return glyphs_.size(); }
    size_t kerningCount() const { return kernings_.size(); }
    // Lines the parse skipped as bad.
    size_t skippedLineCount() const { return skipped_; }
    const std::string& path() const { return path_; }

  private:
    BitmapFontConfig() = default;

    std::string path_;
    float lineHeight_ = 0.f;
    float base_ = 0.f;
    std::map<int, std::string> pages_;
    std::unordered_map<char32_t, GlyphMetrics> glyphs_;
    std::unordered_map<uint64_t, float> kernings_;
    size_t skipped_ = 0;
};

}  // namespace stage
