#pragma once
// Starting an initialised proxy on its fixed ports in tests: a test process of another build
// directory may take the ports between the wait for them and the start, so a start that finds
// them taken waits for them again and retries.

#include "proxy/proxy.h"
#include "tests/proxy/proxy_ports.h"

namespace proxytest {

// Starts proxy (initialised by the caller); while it is not running, waits for the ports and
// starts it again, up to retries more times. True when it runs.
inline bool startOnFreePorts(CProxy::Proxy& proxy, int retries = 3) {
    proxy.start();
    for (int attempt = 0; attempt < retries && !proxy.isRunning(); ++attempt) {
        waitForFreeProxyPorts();
        proxy.start();
    }
    return proxy.isRunning();
}

}  // namespace proxytest
