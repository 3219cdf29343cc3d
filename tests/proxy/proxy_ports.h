#pragma once
// The proxy's ports in tests. Most tests start their proxy on ports the system picks (Config
// port 0) and name the bound ones with useProxyPorts, so that test processes of several build
// directories never meet. Tests of the fixed default ports (127.0.0.1:26284 and :56453) run
// under the ctest resource lock "proxy_ports"; a test process of another build directory may
// still hold those ports for a while, so such tests wait for them before starting a proxy.

namespace proxytest {

constexpr int kProxyPort = 26284;
constexpr int kProxySecondPort = 56453;

// The ports that the test clients (fetch, rawExchange) address unless told otherwise: the
// fixed ones until useProxyPorts names others. Any thread.
int proxyPort();
int secondProxyPort();
void useProxyPorts(int port, int secondPort);

// True when nothing is bound to either port on 127.0.0.1.
bool proxyPortsAreFree();  // the fixed ports
// Waits up to timeoutSeconds for proxyPortsAreFree; its last answer.
bool waitForFreeProxyPorts(int timeoutSeconds = 120);

}  // namespace proxytest
