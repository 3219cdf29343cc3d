#include "tests/proxy/proxy_ports.h"

#include <atomic>

namespace proxytest {

namespace {
std::atomic<int> g_port{kProxyPort};
std::atomic<int> g_secondPort{kProxySecondPort};
}  // namespace

int proxyPort() {
    return g_port.load();
}

int secondProxyPort() {
    return g_secondPort.load();
}

void useProxyPorts(int port, int secondPort) {
    g_port = port;
    g_secondPort = secondPort;
}

}  // namespace proxytest
