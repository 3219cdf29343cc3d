#pragma once
// Reading an HTTP/1.x request header block: where it ends, the request line, the header
// fields, and the checks the server answers itself (see server.h). Pure functions over bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/connection.h"

namespace platform::http::detail {

// Largest header block (request line, fields and the blank line), and most lines in it.
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kMaxHeaderFields = 100;

struct HeaderField {
    const char* name;
    const char* value;
};

struct ParsedRequest {
    Request request;
    HeaderField fields[kMaxHeaderFields];
    size_t fieldCount = 0;
    bool expectsContinue = false;  // "Expect: 100-continue"
    std::string path;              // storage of request.path
    std::string query;             // storage of request.query
};

// The length of the header block at the start of data[0, size) including the blank line that
// ends it (lines end in LF or CRLF), or 0 while it is incomplete. from: bytes already known
// not to hold the end (the previous size), to search only what is new.
size_t headerBlockLength(const char* data, size_t size, size_t from);

// Parses the header block data[0, length) in place (field names, values, method and target
// are NUL-terminated inside it) into out. Returns 0 when the request may go to the hooks,
// else the status the server answers with (400, 411, 413, 431, 505). maxBody: the largest
// Content-Length accepted.
int parseRequest(char* data, size_t length, int64_t maxBody, ParsedRequest* out);

// The path of a request target percent-decoded once with its dot segments removed; false
// when it decodes to a NUL byte.
bool normalizePath(std::string_view raw, std::string* path);

}  // namespace platform::http::detail
