#pragma once
// The two ports the proxy's server listens on unless Config names others: the ones the game's
// pages address.

namespace CProxy {

inline constexpr int kProxyPort = 26284;
inline constexpr int kProxySecondPort = 56453;

}  // namespace CProxy
