#pragma once
// platform::http::Connection: one accepted client connection of the embedded HTTP server
// (server.h), as the request hooks see it. The server reads and checks the request's header
// before the hooks run; a hook reads the request, reads its body, writes the reply and returns.
// One request per connection: the server closes it after the end-of-request hook.
//
// Threads: a connection belongs to the worker thread that accepted it; every member is called
// on that thread, between the begin- and the end-of-request hook. Nothing here is shared
// between workers.
//
// Failures: writes and body reads report a client that is gone, too slow (the request
// deadline, per wait) or cut off by Server::stop through their return values; the connection
// is then useless and the hook should return.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::http {

namespace detail {
struct ConnectionState;
}

// The request line and what the server derived from it. The texts are NUL-terminated and stay
// valid until the end-of-request hook returns.
struct Request {
    const char* method = "";       // as sent, e.g. "GET", "POST" (case kept)
    const char* httpVersion = "";  // "1.0" or "1.1"
    const char* uri = "";          // the request target exactly as sent (query included)
    // The target's path, percent-decoded once, with "." and ".." segments removed (RFC 3986
    // 5.2.4), without the query; "/" at least. An absolute-form target ("http://host/p")
    // gives its path ("/p"). Never holds a NUL byte (such requests are answered 400).
    const char* path = "/";
    const char* query = nullptr;  // the raw text after the first "?", nullptr when none
    int64_t contentLength = -1;   // the body's announced length; -1 when there is none
};

class Connection {
  public:
    explicit Connection(detail::ConnectionState& state) : _state(state) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Request& request() const;
    // The value of the first header called name (compared without regard to case), with the
    // spaces around it removed; nullptr when the request has none.
    const char* header(std::string_view name) const;
    // The user-data pointer given to Server::start.
    void* userData() const;
    // One slot the hooks may use for the request (nullptr until set). The server never looks
    // at it; whatever it points to is the hooks' to release (normally in the end hook).
    void* data() const;
    void setData(void* data);

    // Reads up to size bytes of the request body (Content-Length; a request without one has
    // an empty body) into buffer. Returns the count (> 0), 0 once the whole body was read,
    // or -1 when the client closed early, was slower than the request deadline for one wait,
    // or the server stops. Sends "100 Continue" first when the client asked for it. Bytes
    // already received with the header are returned without a system call.
    ssize_t readBody(char* buffer, size_t size);

    // Writes bytes; true when all went out. The first bytes of the reply ("HTTP/1.x NNN")
    // give the status the end-of-request hook is told.
    bool write(std::string_view bytes);
    // Writes head and body with one system call where the socket takes them at once.
    bool write(std::string_view head, std::string_view body);
    // Writes head, then count bytes of the open file fd from offset, without copying them
    // through user space (the head goes out in the same segment as the first bytes of the
    // file). fd is not closed. False when the client is gone or the file is shorter than
    // offset + count (the reply is then short of what it announced).
    bool sendFile(std::string_view head, int fd, uint64_t offset, uint64_t count);

    // Switches Nagle's algorithm off (on = true) or on for this connection. No system call
    // when the socket is already in that mode (connections start in the mode of the server's
    // "no_delay" option). False when the socket refuses.
    bool setNoDelay(bool on);

    // The content type for the extension of path's last component: the server's "mime_types"
    // option first (extensions compared without regard to case), then a built-in table of
    // common web types; "application/octet-stream" for anything else.
    std::string_view contentTypeFor(std::string_view path) const;

  private:
    detail::ConnectionState& _state;
};

}  // namespace platform::http
