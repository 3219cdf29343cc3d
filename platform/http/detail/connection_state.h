#pragma once
// What a worker thread keeps for the connection it serves: the socket, the request buffer
// (one per worker, reused for every connection), the parsed request and the reply's progress.
// Reset for each accepted connection; used by that worker alone.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/http/detail/request_parser.h"
#include "platform/http/detail/settings.h"

namespace platform::http::detail {

// The request buffer: the header block (up to kHeaderLimit) and, after it, body bytes.
constexpr size_t kBufferSize = 64 * 1024;

struct ConnectionState {
    ConnectionState(const Settings& settings, void* userData, int stopFd);

    // Starts serving the accepted socket fd.
    void reset(int fd);
    // Reads the header block within the request deadline and parses it. 0: the request may go
    // to the hooks; > 0: the status to answer; -1: the client went away, was too slow, or the
    // server stops (cut without a reply).
    int readRequest();
    // Waits until fd is readable (or closed) before deadline (HostClock::realNow seconds);
    // false on timeout, error or when the server stops.
    bool waitReadable(double deadline) const;
    // Receives into buffer without blocking past deadline; as recv, -1 also on timeout.
    ssize_t receive(char* buffer, size_t size, double deadline) const;
    // Writes the iovecs whole (MSG_NOSIGNAL); false when the client is gone or too slow.
    bool sendAll(struct iovec* parts, int count, int flags);
    // Notes the reply's status from its first bytes.
    void noteReply(std::string_view head);
    // The request left bytes unread (body not read whole, or bytes beyond it received).
    bool hasUnread() const;
    // Closes the socket, after a shutdown and a short drain when bytes were left unread.
    void finish();

    const Settings& settings;
    void* const userData;
    const int stopFd;
    const std::unique_ptr<char[]> buffer;

    int fd = -1;
    size_t received = 0;      // bytes in buffer
    size_t headerLength = 0;  // the header block's length, once complete
    size_t bodyOffset = 0;    // the next body byte in buffer
    int64_t bodyLeft = 0;     // body bytes not yet read by the hooks (buffered or not)
    ParsedRequest parsed;
    void* data = nullptr;
    int replyStatus = 0;
    bool noDelay = false;
    bool continueSent = false;
    bool answeredItself = false;  // the server answered (error status); the header may be partial
};

}  // namespace platform::http::detail
