#pragma once
// The server's settings, read from its option texts at start and read-only afterwards.

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "platform/http/detail/mime_types.h"

namespace platform::http::detail {

struct ListenAddress {
    in_addr_t address = INADDR_ANY;  // network order
    uint16_t port = 0;               // host order; 0: a free one
};

struct Settings {
    std::vector<ListenAddress> listen;
    int threads = 16;
    int deadlineMs = 30000;
    bool noDelay = false;
    int64_t maxBody = int64_t{16} << 20;
    MimeTypes mimeTypes;
};

// Reads the nullptr-terminated name/value list into settings; false (logged) for an unknown
// name, a missing value or a malformed one, or no "listening_ports".
bool readSettings(const char* const* options, Settings* settings);

}  // namespace platform::http::detail
