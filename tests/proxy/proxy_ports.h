#pragma once
// The proxy's ports in tests. Tests start their proxy on ports the system picks (Config port 0)
// and name the bound ones with useProxyPorts, so that test processes of several build
// directories never meet on the fixed default ports (127.0.0.1:26284 and :56453).

namespace proxytest {

constexpr int kProxyPort = 26284;
constexpr int kProxySecondPort = 56453;

// The ports that the test clients (fetch, rawExchange) address unless told otherwise: the
// fixed ones until useProxyPorts names others. Any thread.
int proxyPort();
int secondProxyPort();
void useProxyPorts(int port, int secondPort);

}  // namespace proxytest
