#include "tests/proxy/proxy_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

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

bool proxyPortsAreFree() {
    for (int port : {kProxyPort, kProxySecondPort}) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (!bound) {
            return false;
        }
    }
    return true;
}

bool waitForFreeProxyPorts(int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!proxyPortsAreFree() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return proxyPortsAreFree();
}

}  // namespace proxytest
