/*
 * Parses option values strictly with std::from_chars, so the whole text has to be the number:
 * leading spaces, a plus sign or trailing characters make it fail. The results go through
 * reference parameters, which may already be changed when a function returns false.
 */
#include "host/moxhost/options.h"

#include <charconv>

namespace moxhost {

namespace {

bool parsePort(std::string_view text, int& port) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    return !text.empty() && ec == std::errc() && ptr == end && port >= 0 && port <= 65535;
}

}  // namespace

bool parseSize(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto w = std::from_chars(text.data(), text.data() + x, width);
    auto h = std::from_chars(text.data() + x + 1, end, height);
    // Each number has to stop exactly at its border: "640x960" passes, while "640x960x2" fails
    // because the height stops at the second x.
    return w.ec == std::errc() && w.ptr == text.data() + x && h.ec == std::errc() && h.ptr == end &&
           width >= 1 && height >= 1 && width <= 8192 && height <= 8192;
}

bool parseCount(std::string_view text, int& count) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, count);
    return r.ec == std::errc() && r.ptr == end && count >= 0;
}

bool parsePortPair(std::string_view text, int& first, int& second) {
    const size_t comma = text.find(',');
    // Splits at the first comma, so "1,2,3" fails on the second part, "2,3".
    return comma != std::string_view::npos && parsePort(text.substr(0, comma), first) &&
           parsePort(text.substr(comma + 1), second);
}

}  // namespace moxhost
