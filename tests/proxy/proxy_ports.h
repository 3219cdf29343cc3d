#pragma once
// The proxy's fixed ports (127.0.0.1:26284 and :56453) in tests. The ctest resource lock
// "proxy_ports" keeps one test run's users apart; a test process of another build directory
// may still hold the ports for a while, so tests wait for them before starting a proxy.

namespace proxytest {

constexpr int kProxyPort = 26284;
constexpr int kProxySecondPort = 56453;

// True when nothing is bound to either port on 127.0.0.1.
bool proxyPortsAreFree();
// Waits up to timeoutSeconds for proxyPortsAreFree; its last answer.
bool waitForFreeProxyPorts(int timeoutSeconds = 120);

}  // namespace proxytest
