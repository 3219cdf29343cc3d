#pragma once
// Line layout shared by the engine's labels: UTF-8 decoding, line breaking, ellipsis and
// alignment offsets. Units are whatever the advance function returns (pixels or points).
//
// Line breaks: "\n" always breaks. With a maximum width, a line breaks at the last space
// that keeps it within the width (the spaces at the break are dropped); a word wider than
// the width breaks between glyphs, and a line always keeps at least one glyph. Ellipsis:
// when more lines than maxLines result, the last kept line is cut from its end until it and
// three dots fit the width, and the dots are appended.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace stage::detail {

// Code points of a UTF-8 text. Malformed sequences and values past U+10FFFF read as U+FFFD.
std::u32string decodeUtf8(std::string_view text);

struct LayoutGlyph {
    char32_t code = 0;
    float x = 0.f;        // pen position within the line
    float advance = 0.f;  // advance including the kerning with the glyph before
};

struct LayoutLine {
    std::vector<LayoutGlyph> glyphs;
    float width = 0.f;  // up to the end of the last glyph that is not a space
};

struct LayoutParams {
    float maxWidth = 0.f;  // 0: no wrapping
    size_t maxLines = 0;   // 0: unlimited (only read with ellipsis)
    bool ellipsis = false;
};

// advance(previous, code): the pen advance of code after previous (0 at a line start).
using AdvanceFunction = std::function<float(char32_t previous, char32_t code)>;

std::vector<LayoutLine> layoutLines(const std::u32string& text, const LayoutParams& params,
                                    const AdvanceFunction& advance);

// Widest line (0 without lines).
float widestLine(const std::vector<LayoutLine>& lines);

// Offset of a line or block of `extent` inside `box`: alignment 0 start, 1 centre, 2 end.
float alignOffset(int alignment, float box, float extent);

}  // namespace stage::detail
