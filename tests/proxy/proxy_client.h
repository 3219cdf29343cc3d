#pragma once
// Clients of the running proxy for tests: libcurl requests with status, headers and body, and
// raw socket exchanges for exact bytes.

#include <arpa/inet.h>

#include <map>
#include <string>
#include <vector>

#include "tests/proxy/proxy_ports.h"

namespace proxytest {

struct Reply {
    long status = 0;                             // 0 when no reply arrived
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One request through libcurl (30 s at most); the target is sent exactly as given.
Reply fetch(const std::string& target, const std::vector<std::string>& headers = {},
            int port = kProxyPort);

// Sends bytes on a fresh connection and returns everything the server sends until it closes
// ("" when the connection is refused).
std::string rawExchange(const std::string& bytes, int port = kProxyPort,
                        in_addr_t host = htonl(INADDR_LOOPBACK));

}  // namespace proxytest
