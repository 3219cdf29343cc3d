#pragma once
// platform::http::Server: a small blocking HTTP/1.0 and HTTP/1.1 server for a process's own
// loopback services. Every worker thread takes connections itself from the listening sockets,
// reads one request, hands it to the hooks and closes the connection (no keep-alive): no
// listener thread, no hand-off queue, and nothing shared between workers but the listening
// sockets and the settings, which are read-only once started. Each worker waits in an epoll
// instance of its own on every listening socket (registered exclusively, so that a connection
// wakes one idle worker, never a busy one; every 16 connections a worker goes to the back of
// the queue, so that one client's connections are spread over the workers) and on the stop
// event (which wakes them all).
//
// Per connection the server makes as few system calls as it can: one accept, one read for a
// request that fits its buffer, one write for a reply's head and a small body (sendFile for
// file bodies), and one close when the request was read whole. The request deadline, the
// no-delay mode and the listening sockets' other options are set once on the listening
// sockets, which accepted connections inherit them from.
//
// What the server answers itself, before any hook runs (then closes):
//   400 Bad Request                      malformed request line or header, a Content-Length
//                                        that is not a number or given twice differently, a
//                                        path that decodes to a NUL byte
//   411 Length Required                  a body framed otherwise than by Content-Length
//   413 Content Too Large                a Content-Length over the "max_body_bytes" option
//   431 Request Header Fields Too Large  a header block over 16 KB or of more than 100 lines
//   505 HTTP Version Not Supported       any version but HTTP/1.0 and HTTP/1.1
// A client that does not send its whole header within the request deadline (counted from
// the accept), or stops for longer than that while its body is read or its reply written, is
// cut off. Before closing, a connection whose request left bytes unread is shut down for
// writing and drained briefly, so that the reply is never lost to a reset.
//
// Threads: start and stop are called by one owner thread, never at the same time. The hooks
// run on the worker threads, several at once.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/connection.h"

namespace platform::http {

struct Hooks {
    // Called once the request's header was read and checked. Returns non-zero when it has
    // answered the request; on zero the server answers "404 Not Found" unless the hook wrote
    // something. Unset: every request is answered 404.
    int (*beginRequest)(Connection* connection) = nullptr;
    // Called after beginRequest (also when that is unset or the client went away meanwhile),
    // with the status of the reply written (0 when nothing was written).
    void (*endRequest)(Connection* connection, int replyStatus) = nullptr;
};

namespace detail {
struct ServerState;
}

class Server {
  public:
    // Starts the server: binds every listening socket, then starts the worker threads.
    // options: a nullptr-terminated list of name, value, name, value, ... texts (nullptr for
    // none):
    //   "listening_ports"     comma-separated [IPv4-ADDRESS:]PORT (0 to 65535; 0: a free port
    //                         the system picks; without an address: every interface).
    //                         Required.
    //   "num_threads"         worker threads, 1 to 256 (default 16)
    //   "enable_keep_alive"   "no" only: one request per connection (the default)
    //   "request_deadline_ms" the request deadline in milliseconds, 1 or more (default 30000)
    //   "no_delay"            "yes" or "no": whether connections start with Nagle's algorithm
    //                         off (default "no")
    //   "extra_mime_types"    ".EXT=TYPE" pairs joined by ",", consulted before the built-in
    //                         table by Connection::contentTypeFor (default none)
    //   "max_body_bytes"      the largest Content-Length accepted (default 16 MiB)
    // userData: handed to the hooks through Connection::userData; not owned.
    // Returns nullptr, with a log line saying why, when an option is unknown or malformed, a
    // port cannot be bound or a thread cannot be started; nothing is left running then.
    static std::unique_ptr<Server> start(const Hooks& hooks, void* userData,
                                         const char* const* options);

    // Stops (see stop).
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Wakes the idle workers and the workers waiting for a client's header or body at once,
    // lets requests in the hooks run to their end (a write to a client that stopped reading
    // ends within the request deadline), and returns once every worker thread has ended; the
    // listening sockets are closed and connections not yet accepted are refused. Idempotent.
    void stop();

    // The number of listening sockets, in the order of "listening_ports".
    size_t portCount() const;
    // The port listening socket index is bound to (the chosen one for port 0); 0 when index
    // is out of range.
    int boundPort(size_t index) const;

  private:
    explicit Server(std::unique_ptr<detail::ServerState> state);
    std::unique_ptr<detail::ServerState> _state;
};

}  // namespace platform::http
