/*
 * Turns UTF-8 into code points and code points into positioned lines. layoutLines() feeds a
 * LineBuilder, which breaks at newlines and, when maxWidth is positive, at the last space before
 * the overflow; applyEllipsis() then shortens the result. Measuring is left to the caller's
 * advance function, which receives the previous code on the line, or 0 at its start.
 */
#include "engine/detail/text_layout.h"

#include <algorithm>

namespace stage::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

float lineWidth(const std::vector<LayoutGlyph>& glyphs) {
    // Trailing spaces do not count. With advances of 10, "a b " is 30 wide, and a line of spaces
    // is 0.
    for (size_t i = glyphs.size(); i > 0; --i) {
        if (glyphs[i - 1].code != U' ') {
            return glyphs[i - 1].x + glyphs[i - 1].advance;
        }
    }
    return 0.f;
}

class LineBuilder {
  public:
    LineBuilder(const LayoutParams& params, const AdvanceFunction& advance,
                std::vector<LayoutLine>& out)
        : params_(params), advance_(advance), out_(out) {}

    void add(char32_t code) {
        const char32_t previous = line_.empty() ? 0 : line_.back().code;
        float adv = advance_(previous, code);
        // A space never wraps, and neither does the first glyph of a line, so a glyph wider than
        // maxWidth still gets placed.
        if (params_.maxWidth > 0.f && !line_.empty() && code != U' ' &&
            pen_ + adv > params_.maxWidth) {
            wrap();
            // Measured again because the glyph now has another left neighbour, or none.
            adv = advance_(line_.empty() ? 0 : line_.back().code, code);
        }
        if (code == U' ') {
            lastSpace_ = line_.size();
        }
        line_.push_back({code, pen_, adv});
        pen_ += adv;
    }

    void finish() {
        out_.push_back({line_, lineWidth(line_)});
        line_.clear();
        pen_ = 0.f;
        // The index refers to the line just emitted and would cut the next one at a wrong place.
        lastSpace_ = kNone;
    }

  private:
    static constexpr size_t kNone = size_t(-1);

    void wrap() {
        std::vector<LayoutGlyph> rest;
        // With maxWidth 50 and advances of 10, the e of "ab cde" would end at 60: "ab" is emitted,
        // "cd" moves down and e follows at 20. The space belongs to neither line. Without a space
        // the word breaks where it is.
        if (lastSpace_ != kNone) {
            rest.assign(line_.begin() + long(lastSpace_) + 1, line_.end());
            line_.resize(lastSpace_);
            while (!line_.empty() && line_.back().code == U' ') {
                line_.pop_back();
            }
        }
        finish();
        for (const LayoutGlyph& g : rest) {
            // Added anew rather than copied, since positions start at 0 again and the first glyph
            // has lost its neighbour.
            add(g.code);
        }
    }

    const LayoutParams& params_;
    const AdvanceFunction& advance_;
    std::vector<LayoutLine>& out_;
    std::vector<LayoutGlyph> line_;
    float pen_ = 0.f;
    size_t lastSpace_ = kNone;
};

void applyEllipsis(std::vector<LayoutLine>& lines, const LayoutParams& params,
                   const AdvanceFunction& advance) {
    // A maxLines of 0 means no limit. Without ellipsis the extra lines stay in the result.
    if (!params.ellipsis || params.maxLines == 0 || lines.size() <= params.maxLines) {
        return;
    }
    lines.resize(params.maxLines);
    LayoutLine& last = lines.back();
    const float dot = advance(0, U'.');
    const float dots = 3.f * dot;
    // With maxWidth 100 and advances of 10, a line of nine letters shrinks to seven, and the dots
    // fill 70 to 100. If no glyph is left, the dots stand alone.
    while (!last.glyphs.empty() &&
           (params.maxWidth > 0.f && lineWidth(last.glyphs) + dots > params.maxWidth)) {
        last.glyphs.pop_back();
    }
    while (!last.glyphs.empty() && last.glyphs.back().code == U' ') {
        last.glyphs.pop_back();
    }
    float pen = last.glyphs.empty() ? 0.f : last.glyphs.back().x + last.glyphs.back().advance;
    for (int i = 0; i < 3; ++i) {
        last.glyphs.push_back({U'.', pen, dot});
        pen += dot;
    }
    last.width = lineWidth(last.glyphs);
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // A sequence cut short by the end of the text gives one replacement and ends the decoding.
        if (i + size_t(extra) >= text.size()) {
            out.push_back(kReplacement);
            break;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(kReplacement);
            // Skips only the lead byte, so C3 41 gives a replacement and then A.
            ++i;
            continue;
        }
        // Smallest code for each sequence length. Longer spellings such as C0 80 are replaced, as
        // are surrogates and codes above 0x10FFFF.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code > 0x10FFFF || code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF)) {
            code = kReplacement;
        }
        out.push_back(code);
        i += size_t(extra) + 1;
    }
    return out;
}

std::vector<LayoutLine> layoutLines(const std::u32string& text, const LayoutParams& params,
                                    const AdvanceFunction& advance) {
    std::vector<LayoutLine> lines;
    if (text.empty()) {
        return lines;
    }
    LineBuilder builder(params, advance, lines);
    for (char32_t code : text) {
        if (code == U'\n') {
            builder.finish();
        } else if (code != U'\r') {
            builder.add(code);
        }
    }
    // Emits the last line even when it is empty, so "a\n" gives two lines.
    builder.finish();
    applyEllipsis(lines, params, advance);
    return lines;
}

float widestLine(const std::vector<LayoutLine>& lines) {
    float widest = 0.f;
    for (const LayoutLine& line : lines) {
        widest = std::max(widest, line.width);
    }
    return widest;
}

float alignOffset(int alignment, float box, float extent) {
    // 1 centres, 2 aligns to the far edge, other values to the near one. An extent larger than the
    // box gives a negative offset: box 100 and extent 120 centre at -10.
    if (alignment == 1) {
        return (box - extent) * 0.5f;
    }
    if (alignment == 2) {
        return box - extent;
    }
    return 0.f;
}

}  // namespace stage::detail
