// The engine's text support without a GL context: line layout and UTF-8 decoding, the BMFont
// text parser over the generated DejaVu fixture and over broken files, font lookup by file
// and by family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/bitmap_font_config.h"
#include "engine/detail/text_layout.h"
#include "engine/file_utils.h"
#include "engine/font_library.h"
#include "platform/log.h"

namespace stage {
namespace {

const std::string kFixture = std::string(MOX_SOURCE_DIR) + "/tests/engine/data/dejavu_sans_24.fnt";

// Monospaced advances of 10 units make the breaks easy to read.
std::vector<std::u32string> lineTexts(const std::string& text, float width, size_t maxLines,
                                      bool ellipsis) {
    // A maxLines of 0 sets no limit: calls below that pass 0 get up to three lines back.
    detail::LayoutParams params{width, maxLines, ellipsis};
    std::vector<std::u32string> out;
    // The callback gives 10 units for any pair of code points, so a width of 50 holds five glyphs.
    for (const auto& line : detail::layoutLines(detail::decodeUtf8(text), params,
                                                [](char32_t, char32_t) { return 10.f; })) {
        std::u32string s;
        for (const auto& g : line.glyphs) {
            s += g.code;
        }
        out.push_back(s);
    }
    return out;
}

TEST(LabelLayoutTest, WrapsAtSpacesBreaksLongWordsAndEllipsizes) {
    // "ab cd" takes exactly 50 units and still fits. The space at the break is dropped, so the
    // next line starts with "ef".
    EXPECT_EQ(lineTexts("ab cd ef", 50, 0, false), (std::vector<std::u32string>{U"ab cd", U"ef"}));
    EXPECT_EQ(lineTexts("abcdefgh", 30, 0, false),
              (std::vector<std::u32string>{U"abc", U"def", U"gh"}))
        << "a word wider than the box breaks between glyphs";
    EXPECT_EQ(lineTexts("a\n\nb", 0, 0, false), (std::vector<std::u32string>{U"a", U"", U"b"}));
    // Seven glyphs fit 70 units, so "one two" would fit alone but not with the dots. They take 30,
    // the remaining 40 hold "one ", and the trailing space goes, which leaves "one...".
    const auto cut = lineTexts("one two three four", 70, 1, true);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], U"one...") << "the cut line and three dots fit 70 units";
    EXPECT_EQ(lineTexts("x", 5, 0, false).size(), 1u) << "a line keeps at least one glyph";
}

TEST(LabelLayoutTest, Utf8DecodingRejectsMalformedSequences) {
    EXPECT_EQ(detail::decodeUtf8("a\xC3\xA9"), U"a\u00E9");
    // These bytes encode 0x110000, one past the last code point. Here and below, a bad sequence
    // gives one U+FFFD as a whole, not one for each byte.
    EXPECT_EQ(detail::decodeUtf8("\xF4\x90\x80\x80"), U"\uFFFD") << "past U+10FFFF";
    EXPECT_EQ(detail::decodeUtf8("\xE2\x82"), U"\uFFFD") << "truncated";
    // Decoded without the check this would be U+002F, a slash, which has to be written in one
    // byte.
    EXPECT_EQ(detail::decodeUtf8("\xC0\xAF"), U"\uFFFD") << "overlong";
}

TEST(BitmapFontConfigTest, ReadsTheGeneratedDejaVuFont) {
    std::string text;
    ASSERT_TRUE(FileUtils::instance().readFile(kFixture, text));
    // The path is passed along with the text, and the page names come out as full paths in the
    // font's folder.
    auto config = BitmapFontConfig::parse(text, kFixture);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->lineHeight(), 28.f);
    EXPECT_EQ(config->base(), 23.f);
    // U+0020 to U+007E are 95 code points.
    EXPECT_EQ(config->glyphCount(), 95u) << "printable ASCII";
    EXPECT_EQ(config->kerningCount(), 158u);
    EXPECT_EQ(config->skippedLineCount(), 0u);
    ASSERT_EQ(config->pages().size(), 2u);
    EXPECT_EQ(config->pages().at(1),
              std::string(MOX_SOURCE_DIR) + "/tests/engine/data/dejavu_sans_24_1.png");
    const GlyphMetrics* a = config->glyph(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rect, Rect(35, 65, 17, 18));
    EXPECT_EQ(a->yOffset, 5.f);
    EXPECT_EQ(a->xAdvance, 16.f);
    // The pair is ordered: this is the correction for an 'o' that follows a 'T'.
    EXPECT_EQ(config->kerning(U'T', U'o'), -4.f);
    EXPECT_EQ(config->glyph(U'~')->page, 1) << "the last glyphs spill onto the second page";
}

// Broken ".fnt" texts: each gives a log line and a bounded result, never a crash.
TEST(BitmapFontConfigTest, BadInputIsSkippedWithALogLine) {
    const std::string common = "common lineHeight=10 base=8\npage id=0 file=\"p_0.png\"\n";
    // In the cases that parse, this good line comes after the line under test, so a count of one
    // glyph shows that the parser went on past it.
    const std::string glyph = "char id=65 x=0 y=0 width=4 height=4 xadvance=5\n";
    // The id 1114112 is 0x110000, the first past the Unicode range. The garbage text is built with
    // its length, 6, because it begins with a zero byte and would otherwise be an empty string.
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        size_t glyphs;
        size_t skipped;
    } cases[] = {
        {"line height 0", "common lineHeight=0 base=0\n" + glyph, true, 1, 0},
        {"a count of four billion is only a hint", common + "chars count=4000000000\n" + glyph,
         true, 1, 0},
        {"ids past U+10FFFF",
         common + "char id=1114112 x=0 y=0 width=1 height=1 xadvance=1\n" + glyph, true, 1, 1},
        {"a truncated char line", common + "char id=66 x=0 y=\n" + glyph, true, 1, 1},
        {"an unterminated quote", "page id=0 file=\"p_0.png\n" + glyph, true, 1, 1},
        {"a value beyond 32 bits",
         common +
             "char id=67 x=99999999999 y=0 width=1 height=1 "
             "xadvance=1\n" +
             glyph,
         true, 1, 1},
        {"a page id out of range", "page id=70000 file=\"x.png\"\n" + glyph, true, 1, 1},
        {"no glyph at all", common, false, 0, 0},
        {"binary garbage", std::string("\x00\xff\x01=\"\n", 6), false, 0, 0},
    };
    for (const Case& c : cases) {
        // The capture encloses just the parse, so the lines belong to this case alone.
        platform::logCaptureStart();
        auto config = BitmapFontConfig::parse(c.text, "bad.fnt");
        const auto lines = platform::logCaptureStop();
        EXPECT_EQ(config != nullptr, c.parses) << c.what;
        if (config) {
            EXPECT_EQ(config->glyphCount(), c.glyphs) << c.what;
            EXPECT_EQ(config->skippedLineCount(), c.skipped) << c.what;
        }
        // A text that gives no config must be logged even when no line was counted as skipped, as
        // with "no glyph at all". The two cases that parse with nothing skipped may log or not.
        if (!c.parses || c.skipped > 0) {
            EXPECT_FALSE(lines.empty()) << c.what << ": a log line";
        }
    }
}

TEST(FontLibraryTest, FilesFamiliesAndMissingFonts) {
    FontLibrary& fonts = FontLibrary::shared();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_EQ(fonts.resolve(dejavu), dejavu);
    // This and the other DejaVu paths depend on the fonts installed on the machine: with another
    // set, fontconfig may choose a different file.
    EXPECT_EQ(fonts.resolve("Arial"), dejavu) << "fontconfig's match with only DejaVu installed";
    EXPECT_EQ(fonts.resolve("DejaVu Sans Mono"),
              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    platform::logCaptureStart();
    // A missing font file gives an empty path, while an unknown family gets a substitute. Each
    // leaves one log line, which makes the two counted below; "Arial" was resolved before the
    // capture and is not among them.
    EXPECT_EQ(fonts.resolve("missing.ttf"), "");
    EXPECT_FALSE(fonts.resolve("No Such Family 123").empty()) << "fontconfig's substitute";
    EXPECT_EQ(platform::logCaptureStop().size(), 2u);
    EXPECT_EQ(fonts.resolve(""), "");
}

}  // namespace
}  // namespace stage
