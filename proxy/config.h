#pragma once
// CProxy::Config: the proxy's configuration record, handed over by the host and copied by
// value into the Proxy at initialize. Read-only while the server runs.

#include <cstdint>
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

    // Bounds that keep a hostile or broken origin, or a slow client, from filling the device or
    // holding the server. They are not part of the host's configuration entry; the host keeps
    // the defaults unless it sets them natively.

    // Largest asset (or bundle) a download may store, in bytes, counted after content decoding
    // (so a small compressed answer cannot unpack into more). A download that goes beyond it
    // fails and stores nothing. Default 1 GiB.
    int64_t maxAssetSize = int64_t{1} << 30;
    // Free space, in bytes, that downloads leave on the file system of the "cache" database: a
    // download fails (nothing stored) as soon as writing it would leave less. Default 64 MiB.
    int64_t minFreeSpace = int64_t{64} << 20;
    // Deadline in milliseconds for reading a request's header, and again for reading its body,
    // from the client; a client slower than that is cut off (header) or its body is taken as
    // absent (body). Default 30 s.
    int requestTimeoutMs = 30000;
    // Worker threads of the server (1 to 256; outside that range the default). At most three
    // of them download at a time, the others answer cached files and "/ping" meanwhile; with
    // three or fewer, waiting downloads can hold every thread. Default 16.
    int serverThreads = 16;
};

}  // namespace CProxy
