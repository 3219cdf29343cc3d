#pragma once
// What the cache directory holds once the proxy is done with every request it received. A reply
// may end before its request does: a cold download is answered as soon as its body is complete,
// and the request then moves the file into place and records its version. Tests that look at
// the files themselves (rather than through another request) look after that.

#include <chrono>
#include <thread>

#include "proxy/proxy.h"

namespace proxytest {

// Waits until proxy (may be null) has no request in progress, for at most 10 s.
inline void waitUntilSettled(const CProxy::Proxy* proxy) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proxy != nullptr && proxy->getProcessingRequestCount() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace proxytest
