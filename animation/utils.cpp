/*
 * Text helpers for the animation runtime; the URL functions append to their output, while the log
 * helpers format into fixed buffers.
 */
#include "animation/utils.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "animation/types.h"
#include "platform/log.h"

namespace AnimationBuilder {

const char* loopFlagToString(LoopFlag flag) {
    switch (flag) {
        case LoopFlag::Default:
            return "Default";
        case LoopFlag::False:
            return "False";
        case LoopFlag::True:
            return "True";
    }
    // Reached by integers cast to LoopFlag that match no enumerator, such as 7.
    return "Unknown";
}

// Writes no terminator, so the caller must append by length. 0xaf gives 'a' and 'f'.
void char2hex(unsigned char c, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = kDigits[c >> 4];
    out[1] = kDigits[c & 0x0f];
}

unsigned char hext2char(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned char>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned char>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned char>(c - 'A' + 10);
    }
    return 0;
}

void urlEncode(const std::string& in, std::string& out) {
    // Worst case: each input byte becomes three characters.
    out.reserve(out.size() + in.size() * 3);
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("!'()*~", c) != nullptr;
        // strchr also matches the terminator of its string, so a zero byte would count as plain;
        // this check sends it to the escape branch as "%00".
        if (plain && c != '\0') {
            out.push_back(ch);
        } else {
            char hex[2];
            char2hex(c, hex);
            out.push_back('%');
            out.append(hex, 2);
        }
    }
}

void urlDecode(const std::string& in, std::string& out) {
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < n) {
            out.push_back(static_cast<char>((hext2char(in[i + 1]) << 4) | hext2char(in[i + 2])));
            // The loop's own increment skips the '%', these two the digits: "%41" is consumed
            // whole and gives 'A'.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
}

void _strReplace(std::string& str, const std::string& from, const std::string& to, size_t pos) {
    // An empty pattern matches at any position, so the loop below would never end.
    if (from.empty()) {
        return;
    }
    while ((pos = str.find(from, pos)) != std::string::npos) {
        str.replace(pos, from.size(), to);
        // Skipping the inserted text ensures an end even when it contains the pattern: "a" to "aa"
        // turns "aba" into "aabaa".
        pos += to.size();
    }
}

const char* getTimeString() {
    static char buffer[32];
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the part below one second is kept; 5 ms prints as ".5".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return buffer;
}

void DumpBin(const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Room for sixteen three-character groups and the terminator.
    char line[16 * 3 + 1];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(line + used, sizeof line - used, "%02x ", bytes[i]);
        used += 3;
        if (used == 16 * 3) {
            MOX_LOGD("AnimationBuilder", "%s", line);
            used = 0;
        }
    }
    // Needed when no byte was formatted since the last full line: the buffer would otherwise
    // repeat that line, or be uninitialized for length 0. Seventeen bytes log as a line of 16 and
    // a line of 1.
    line[used] = '\0';
    MOX_LOGD("AnimationBuilder", "%s", line);
}

}  // namespace AnimationBuilder
