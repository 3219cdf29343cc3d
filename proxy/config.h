#pragma once
// CProxy::Config: the proxy's configuration record, handed over by the host and copied by
// value into the Proxy at initialize. Read-only while the server runs.

#include <string>

namespace CProxy {

struct Config {
    // The "document" database lives in documentsAbsDir + "/ddb_document".
    std::string documentsAbsDir = ".";
    // The "cache" database lives in cachesAbsDir + "/ddb_cache", which is also the directory
    // that direct file requests are answered from.
    std::string cachesAbsDir = ".";
    // Folder inside the packaged assets that holds the embedded files and their manifest.
    std::string wwwAbsDir;
    // Base URL that manifest entries resolve against; empty switches the embedded cache off.
    std::string embeddedBaseURL;
    // true: listen on 127.0.0.1 only; false: on every interface (same two ports).
    bool localOnly = true;
    // Requested asset URLs resolve against it.
    std::string baseURL;
    // When non-empty, single-asset downloads go to this base instead.
    std::string cdnURL;
    // "user:password" given to every download, or empty for none. Secret: never logged.
    std::string userPassword;
    // Base URL of the bundle service; the precache and maintenance endpoints that need it
    // answer "Bad config" while it is empty.
    std::string precacheBaseURL;
    // Accepted from the host and kept; nothing reads it.
    std::string reservedSetting;
};

}  // namespace CProxy
