/*
 * Converts between UTF-8 and the UTF-16 code units that Java strings hold. toUtf8 reads a string's
 * units from the VM and encodes them with utf16ToUtf8; newString decodes with utf8ToUtf16 and
 * builds a Java string from the units. Malformed input in either direction does not fail but turns
 * into U+FFFD, so the output is well-formed. The UTF-8 is the standard form, not the modified one
 * of JNI's own UTF functions, which writes NUL and characters above U+FFFF differently.
 */
#include "platform/jni_strings.h"

#include <cstdint>

namespace platform::jni {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Expects no surrogates, which utf16ToUtf8 filters out. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and the
        // lower ten, 0x200, give DE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint32_t codePoint = 0;
        // The allowed range of the second byte rules out overlong forms, surrogates and
        // values above U+10FFFF in one check, as in the Unicode well-formedness table.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
            // to FF cannot begin a sequence.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 1; k < length; ++k, ++j) {
            if (j >= n) {
                valid = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(utf8[j]);
            const bool inRange = k == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
            if (!inRange) {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        if (!valid) {
            // Replace the maximal valid prefix of the sequence (at least the lead byte).
            out.push_back(kReplacement);
            // The byte that broke the sequence is not consumed, as it may start a character: E2 82
            // 41 gives U+FFFD and then 'A'.
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        appendUtf16(out, codePoint);
        i = j;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // A single unit needs at most three bytes; a surrogate pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        const uint32_t unit = utf16[i];
        // The index test guards the look at the next unit, so a high surrogate at the very end is
        // treated as unpaired.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            const uint32_t codePoint = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            appendUtf8(out, codePoint);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string toUtf8(JNIEnv* env, jstring text) {
    if (env == nullptr || text == nullptr)
        return {};
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    // When the VM cannot supply the characters, the result is empty just as for a null string, so
    // callers cannot tell the two apart.
    if (chars == nullptr)
        return {};
    std::string out =
        utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(chars), length));
    env->ReleaseStringChars(text, chars);
    return out;
}

jstring newString(JNIEnv* env, std::string_view utf8) {
    if (env == nullptr)
        return nullptr;
    const std::u16string utf16 = utf8ToUtf16(utf8);
    // The length is passed explicitly, so embedded NULs survive.
    return env->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                          static_cast<jsize>(utf16.size()));
}

}  // namespace platform::jni
