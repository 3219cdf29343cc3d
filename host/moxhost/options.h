#pragma once
// Values of moxhost's command-line options, shared by its commands.

#include <string_view>

namespace moxhost {

// "WxH" with both sides in 1..8192.
bool parseSize(std::string_view text, int& width, int& height);
// A whole number ≥ 0.
bool parseCount(std::string_view text, int& count);
// "A,B": two ports from 0 to 65535 (0 lets the system pick one).
bool parsePortPair(std::string_view text, int& first, int& second);

}  // namespace moxhost
