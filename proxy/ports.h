#pragma once
// The two ports the proxy's server listens on. Downloads never connect to them on this
// machine: an origin that redirects into the proxy would make it wait on itself.

namespace CProxy {

inline constexpr int kProxyPort = 26284;
inline constexpr int kProxySecondPort = 56453;

}  // namespace CProxy
