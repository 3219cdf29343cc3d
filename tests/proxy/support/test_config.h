#pragma once
// Proxy configurations for tests: one data directory for both databases, the origin's base URL
// for assets, and ports the system picks (read back with Proxy::boundPort), so that test
// processes of several build directories never meet on the fixed default ports.

#include <string>

#include "proxy/config.h"

namespace proxytest {

// dataDir holds "ddb_document" and "ddb_cache"; baseURL is what asset URLs resolve against.
inline CProxy::Config originConfig(const std::string& dataDir, const std::string& baseURL) {
    CProxy::Config config;
    config.documentsAbsDir = dataDir;
    config.cachesAbsDir = dataDir;
    config.baseURL = baseURL;
    config.port = 0;
    config.secondPort = 0;
    return config;
}

// originConfig plus the embedded cache: packaged files under the asset manager's "www" folder,
// their manifest entries resolving against the same base URL.
inline CProxy::Config embeddedConfig(const std::string& dataDir, const std::string& baseURL) {
    CProxy::Config config = originConfig(dataDir, baseURL);
    config.wwwAbsDir = "www";
    config.embeddedBaseURL = baseURL;
    return config;
}

}  // namespace proxytest
