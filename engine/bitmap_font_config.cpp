/*
 * Turns font description text into lookup tables in a single pass: each line is cut at its first
 * blank into a tag and a rest, the rest is split into fields, and the fields are checked and
 * stored by tag. Keys and values are views into the caller's text, so nothing is copied until a
 * number is read or a path is stored. A bad line only raises a counter; the font as a whole is
 * judged after the last line.
 */
#include "engine/bitmap_font_config.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "engine";
// Bounds the page ids and with them the table that BitmapFontLabel sizes by the highest id: 256
// entries at most.
constexpr int kMaxPages = 256;

using Fields = std::map<std::string_view, std::string_view>;

// Splits "key=value key="quoted value"" into fields. false on an unterminated quote.
bool splitFields(std::string_view rest, Fields& out) {
    // Each round takes one field and i only moves forward. From id=65 file="a b.png" the first
    // round stores 65 under id, the second stores a b.png under file, its blank kept by the
    // quotes.
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) {
            ++i;
        }
        const size_t keyStart = i;
        while (i < rest.size() && rest[i] != '=' && rest[i] != ' ' && rest[i] != '\t') {
            ++i;
        }
        const std::string_view key = rest.substr(keyStart, i - keyStart);
        // A key without '=' is stored with an empty value, which number() treats as missing. An
        // empty key here means that only blanks were left, so i is at the end and the loop stops.
        if (i >= rest.size() || rest[i] != '=') {
            if (!key.empty()) {
                out[key] = std::string_view();
            }
            continue;
        }
        ++i;
        std::string_view value;
        if (i < rest.size() && rest[i] == '"') {
            // The next quote closes the value; there is no escape character.
            const size_t close = rest.find('"', i + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            value = rest.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t valueStart = i;
            while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') {
                ++i;
            }
            value = rest.substr(valueStart, i - valueStart);
        }
        out[key] = value;
    }
    return true;
}

std::optional<long long> number(const Fields& fields, std::string_view key) {
    auto found = fields.find(key);
    // The length limit avoids copying long junk; a 32-bit value needs at most 11 characters, as in
    // -2147483648.
    if (found == fields.end() || found->second.empty() || found->second.size() > 20) {
        return std::nullopt;
    }
    const std::string text(found->second);
    char* end = nullptr;
    // strtoll() sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The test on *end refuses trailing text, as in 12px, which strtoll() alone would read as 12.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT32_MIN ||
        value > INT32_MAX) {
        return std::nullopt;
    }
    return value;
}

// A malformed value gets the fallback just like a missing one, so xoffset=abc reads as 0 and does
// not make the line bad.
long long numberOr(const Fields& fields, std::string_view key, long long fallback) {
    return number(fields, key).value_or(fallback);
}

// Keeps the slash so that a file name can be appended directly: fonts/a.fnt gives fonts/, and a
// bare a.fnt gives an empty folder.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The left code fills the upper 32 bits, so order matters: (65, 86) and (86, 65) are different
// keys.
uint64_t pairKey(char32_t left, char32_t right) {
    return (uint64_t(left) << 32) | uint64_t(right);
}

}  // namespace

std::unique_ptr<BitmapFontConfig> BitmapFontConfig::parse(std::string_view text,
                                                          const std::string& fntPath) {
    std::unique_ptr<BitmapFontConfig> config(new BitmapFontConfig());
    config->path_ = fntPath;
    const std::string folder = folderOf(fntPath);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends with the text; start then lands one past the size,
        // which ends the loop.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t space = line.find_first_of(" \t");
        const std::string_view tag = line.substr(0, space);
        // Blank lines, and lines that begin with a blank, have no tag and are passed over without
        // counting as bad.
        if (tag.empty()) {
            continue;
        }
        Fields fields;
        if (!splitFields(space == std::string_view::npos ? std::string_view() : line.substr(space),
                         fields)) {
            ++config->skipped_;
            continue;
        }
        // Tags that match no branch, such as info, are ignored. Their fields have been split by
        // then, so an unterminated quote still counts such a line as bad.
        if (tag == "common") {
            config->lineHeight_ = float(std::max(0LL, numberOr(fields, "lineHeight", 0)));
            config->base_ = float(numberOr(fields, "base", 0));
        } else if (tag == "page") {
            const auto id = number(fields, "id");
            auto file = fields.find("file");
            if (!id || *id < 0 || *id >= kMaxPages || file == fields.end() ||
                file->second.empty()) {
                ++config->skipped_;
                continue;
            }
            const std::string name(file->second);
            config->pages_[int(*id)] = name.front() == '/' ? name : folder + name;
        } else if (tag == "char") {
            const auto id = number(fields, "id");
            const auto x = number(fields, "x");
            const auto y = number(fields, "y");
            const auto w = number(fields, "width");
            const auto h = number(fields, "height");
            const auto advance = number(fields, "xadvance");
            const long long page = numberOr(fields, "page", 0);
            // All checks come before glyphs_ is touched, because operator[] would otherwise leave
            // an empty glyph behind for a bad line.
            if (!id || !x || !y || !w || !h || !advance || *id < 0 || *id > 0x10FFFF || *w < 0 ||
                *h < 0 || page < 0 || page >= kMaxPages) {
                ++config->skipped_;
                continue;
            }
            GlyphMetrics& glyph = config->glyphs_[char32_t(*id)];
            glyph.rect = Rect(float(*x), float(*y), float(*w), float(*h));
            glyph.xOffset = float(numberOr(fields, "xoffset", 0));
            glyph.yOffset = float(numberOr(fields, "yoffset", 0));
            glyph.xAdvance = float(*advance);
            glyph.page = int(page);
        } else if (tag == "kerning") {
            const auto first = number(fields, "first");
            const auto second = number(fields, "second");
            const auto amount = number(fields, "amount");
            if (!first || !second || !amount || *first < 0 || *first > 0x10FFFF || *second < 0 ||
                *second > 0x10FFFF) {
                ++config->skipped_;
                continue;
            }
            config->kernings_[pairKey(char32_t(*first), char32_t(*second))] = float(*amount);
        }
    }
    if (config->skipped_ > 0) {
        MOX_LOGW(kTag, "stage::BitmapFontConfig::parse(): \"%s\": %zu bad lines skipped",
                 fntPath.c_str(), config->skipped_);
    }
    if (config->lineHeight_ <= 0.f) {
        MOX_LOGW(kTag, "stage::BitmapFontConfig::parse(): \"%s\" has a line height of 0",
                 fntPath.c_str());
    }
    // A line height of 0 is only reported, but without a glyph the whole config is dropped, along
    // with any pages and kernings it has read.
    if (config->glyphs_.empty()) {
        MOX_LOGE(kTag, "stage::BitmapFontConfig::parse(): \"%s\" holds no glyph", fntPath.c_str());
        return nullptr;
    }
    return config;
}

const GlyphMetrics* BitmapFontConfig::glyph(char32_t code) const {
    auto found = glyphs_.find(code);
    return found == glyphs_.end() ? nullptr : &found->second;
}

float BitmapFontConfig::kerning(char32_t left, char32_t right) const {
    if (kernings_.empty()) {
        return 0.f;
    }
    auto found = kernings_.find(pairKey(left, right));
    return found == kernings_.end() ? 0.f : found->second;
}

}  // namespace stage
