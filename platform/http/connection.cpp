/*
 * Carries one HTTP exchange at a time over a socket: read the header block, hand out the body in
 * pieces, send the reply, close. reset() must come first for each socket, then readRequest() fills
 * the parsed request that the Connection methods work from, and finish() ends the exchange. A
 * single buffer serves throughout, with the header block at its front and body bytes behind it.
 * Receiving gives up at a deadline or as soon as the stop descriptor signals.
 */
#include "platform/http/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/http/detail/connection_state.h"

namespace platform::http {

namespace detail {

namespace {

// Bytes read at most, and for how long, from a client whose request was left partly unread,
// before closing: enough for any request the proxy's clients send, short enough that a client
// that keeps sending cannot hold the worker.
constexpr size_t kDrainLimit = 1024 * 1024;
constexpr double kDrainSeconds = 1.0;

// Body reads of at least this size go straight into the caller's buffer.
constexpr size_t kDirectRead = 4096;

}  // namespace

// The buffer is allocated once and reused for every socket that reset() takes in.
ConnectionState::ConnectionState(const Settings& settingsIn, void* userDataIn, int stopFdIn)
    : settings(settingsIn), userData(userDataIn), stopFd(stopFdIn), buffer(new char[kBufferSize]) {}

// Takes over the socket, which finish() closes. Old buffer bytes are not wiped; received = 0 puts
// them out of reach.
void ConnectionState::reset(int socket) {
    fd = socket;
    received = 0;
    headerLength = 0;
    bodyOffset = 0;
    bodyLeft = 0;
    parsed.request = Request();
    parsed.fieldCount = 0;
    parsed.expectsContinue = false;
    data = nullptr;
    replyStatus = 0;
    // Records the option the socket is assumed to have already; nothing is set on the socket here.
    noDelay = settings.noDelay;
    continueSent = false;
    answeredItself = false;
}

// False means deadline, stop or poll error alike. The time left is worked out again on each pass,
// so interrupting signals cannot stretch the wait.
bool ConnectionState::waitReadable(double deadline) const {
    for (;;) {
        const double left = deadline - HostClock::realNow();
        if (left <= 0) {
            return false;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Rounded up: with 0.4 ms left, truncation would give a timeout of 0 and end the wait
        // early, while ceil gives 1.
        const int ready = ::poll(fds, 2, static_cast<int>(std::ceil(left * 1000)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The stop descriptor is tested first, so a stop wins even when the socket has data.
        if (ready <= 0 || fds[1].revents != 0) {
            return false;
        }
        // Hang-up and error events count as readable too; the next recv then reports what
        // happened.
        if (fds[0].revents != 0) {
            return true;
        }
    }
}

// Tries the socket before waiting, so bytes already there are returned without a poll, even past
// the deadline. Returns 0 when the client closed its side and -1 on error, deadline or stop.
ssize_t ConnectionState::receive(char* into, size_t size, double deadline) const {
    for (;;) {
        const ssize_t n = ::recv(fd, into, size, MSG_DONTWAIT);
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReadable(deadline)) {
            return -1;
        }
    }
}

// Returns 0 for a parsed request, -1 when the client closed, failed or ran out of time, and
// otherwise the HTTP status that refuses the request. One deadline spans the whole header block,
// so sending it byte by byte gains no time.
int ConnectionState::readRequest() {
    const double deadline = HostClock::realNow() + settings.deadlineMs / 1000.0;
    for (;;) {
        const ssize_t n = receive(buffer.get() + received, kBufferSize - received, deadline);
        if (n <= 0) {
            return -1;
        }
        const size_t before = received;
        received += static_cast<size_t>(n);
        const size_t length = headerBlockLength(buffer.get(), received, before);
        if (length == 0 && received < kHeaderLimit) {
            continue;
        }
        // Either the limit was reached without an end of the block, or the last receive brought an
        // end that lies beyond the limit.
        if (length == 0 || length > kHeaderLimit) {
            answeredItself = true;
            return 431;
        }
        headerLength = length;
        const int status = parseRequest(buffer.get(), length, settings.maxBody, &parsed);
        if (status != 0) {
            answeredItself = true;
            return status;
        }
        // Body bytes that arrived along with the header start right behind it, and readBody()
        // serves them first.
        bodyOffset = headerLength;
        bodyLeft = parsed.request.contentLength > 0 ? parsed.request.contentLength : 0;
        return 0;
    }
}

// Changes the caller's parts as it goes. With parts of 100 and 50 bytes and 120 sent, the first is
// passed over and the second moves on by 20, leaving 30 for the next round.
bool ConnectionState::sendAll(iovec* parts, int count, int flags) {
    while (count > 0) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::sendmsg(fd, &message, flags | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;  // gone, or no room within the request deadline (SO_SNDTIMEO)
        }
        size_t sent = static_cast<size_t>(n);
        while (count > 0 && sent >= parts->iov_len) {
            sent -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + sent;
            parts->iov_len -= sent;
        }
    }
    return true;
}

// Keeps the status of the first reply head only: in "HTTP/1.1 200 OK" the digits at 9 to 11 give
// 200. Later body pieces pass through here as well and are ignored.
void ConnectionState::noteReply(std::string_view head) {
    if (replyStatus != 0 || head.size() < 12 || head.substr(0, 7) != "HTTP/1.") {
        return;
    }
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9') {
            return;
        }
        status = status * 10 + (head[i] - '0');
    }
    replyStatus = status;
}

bool ConnectionState::hasUnread() const {
    if (answeredItself) {
        // A refused request never had bodyLeft set, so the declared length is used instead. A
        // header length of 0 means the end of the block was never found, so more may be coming.
        return received > headerLength || parsed.request.contentLength > 0 || headerLength == 0;
    }
    // A header cut off midway also counts, as bodyOffset is still 0 and below received.
    return bodyLeft > 0 || bodyOffset < received;
}

void ConnectionState::finish() {
    if (fd < 0) {
        return;
    }
    if (hasUnread()) {
        // The client may still be sending: closing now would answer its next bytes with a
        // reset, which can throw away the reply before the client read it.
        ::shutdown(fd, SHUT_WR);
        // One deadline covers the whole drain, and the bytes read overwrite the buffer.
        const double deadline = HostClock::realNow() + kDrainSeconds;
        size_t drained = 0;
        while (drained < kDrainLimit) {
            const ssize_t n = receive(buffer.get(), kBufferSize, deadline);
            if (n <= 0) {
                break;
            }
            drained += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // Makes a second finish() do nothing.
    fd = -1;
}

}  // namespace detail

const Request& Connection::request() const {
    return _state.parsed.request;
}

const char* Connection::header(std::string_view name) const {
    for (size_t i = 0; i < _state.parsed.fieldCount; ++i) {
        const detail::HeaderField& field = _state.parsed.fields[i];
        // Lengths are compared first, or "Content" would match "Content-Length". The first of
        // several equal names wins.
        if (std::strlen(field.name) == name.size() &&
            strncasecmp(field.name, name.data(), name.size()) == 0) {
            return field.value;
        }
    }
    return nullptr;
}

void* Connection::userData() const {
    return _state.userData;
}

void* Connection::data() const {
    return _state.data;
}

// The pointer is only kept, not owned: reset() clears it without freeing anything.
void Connection::setData(void* data) {
    _state.data = data;
}

// Returns 0 at the end of the body or for size 0, and -1 on failure, including a client that
// closes early. It may give fewer bytes than asked for, so callers must loop.
ssize_t Connection::readBody(char* into, size_t size) {
    detail::ConnectionState& s = _state;
    if (s.bodyLeft <= 0 || size == 0) {
        return 0;
    }
    const size_t want =
        static_cast<uint64_t>(s.bodyLeft) < size ? static_cast<size_t>(s.bodyLeft) : size;
    if (s.bodyOffset >= s.received) {
        // Nothing buffered: the client is asked for more.
        if (s.parsed.expectsContinue && !s.continueSent) {
            // Set before sending, so the interim reply goes out at most once. It bypasses
            // noteReply(), which would otherwise record 100 as the reply status.
            s.continueSent = true;
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            iovec part{const_cast<char*>(kContinue), sizeof kContinue - 1};
            if (!s.sendAll(&part, 1, 0)) {
                return -1;
            }
        }
        // A fresh deadline for each call: it bounds one wait, not the whole body.
        const double deadline = HostClock::realNow() + s.settings.deadlineMs / 1000.0;
        if (want >= detail::kDirectRead) {
            const ssize_t n = s.receive(into, want, deadline);
            if (n <= 0) {
                return -1;
            }
            s.bodyLeft -= n;
            return n;
        }
        // Small reads are served from a larger receive into the buffer after the header block.
        const size_t room = detail::kBufferSize - s.headerLength;
        // With 10000 bytes left and a caller asking for 100, up to 10000 are requested if there is
        // room, and later calls copy from memory. Asking never goes beyond the declared body.
        const size_t ask =
            static_cast<uint64_t>(s.bodyLeft) < room ? static_cast<size_t>(s.bodyLeft) : room;
        const ssize_t n = s.receive(s.buffer.get() + s.headerLength, ask, deadline);
        if (n <= 0) {
            return -1;
        }
        // New bytes replace body bytes already handed out; the header block in front stays intact.
        s.bodyOffset = s.headerLength;
        s.received = s.headerLength + static_cast<size_t>(n);
    }
    const size_t buffered = s.received - s.bodyOffset;
    const size_t n = buffered < want ? buffered : want;
    std::memcpy(into, s.buffer.get() + s.bodyOffset, n);
    s.bodyOffset += n;
    s.bodyLeft -= static_cast<int64_t>(n);
    return static_cast<ssize_t>(n);
}

bool Connection::write(std::string_view bytes) {
    return write(bytes, std::string_view());
}

bool Connection::write(std::string_view head, std::string_view body) {
    _state.noteReply(head);
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    iovec* first = head.empty() ? parts + 1 : parts;
    const int count = (head.empty() ? 0 : 1) + (body.empty() ? 0 : 1);
    // With both pieces empty there is nothing to send, which counts as success.
    return count == 0 || _state.sendAll(first, count, 0);
}

bool Connection::sendFile(std::string_view head, int fd, uint64_t offset, uint64_t count) {
    _state.noteReply(head);
    if (!head.empty()) {
        iovec part{const_cast<char*>(head.data()), head.size()};
        // MSG_MORE holds the head back so that it can share a packet with the first file bytes;
        // with count 0 nothing follows, so it is not used.
        if (!_state.sendAll(&part, 1, count > 0 ? MSG_MORE : 0)) {
            return false;
        }
    }
    // sendfile advances this variable and leaves the descriptor's own offset alone.
    off_t position = static_cast<off_t>(offset);
    while (count > 0) {
        const ssize_t n = ::sendfile(_state.fd, fd, &position, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // gone, too slow, or the file ends early
        }
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

bool Connection::setNoDelay(bool on) {
    if (_state.noDelay == on) {
        return true;
    }
    const int value = on ? 1 : 0;
    if (::setsockopt(_state.fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        return false;
    }
    // Updated only after success, so a failed change is tried again on the next call.
    _state.noDelay = on;
    return true;
}

std::string_view Connection::contentTypeFor(std::string_view path) const {
    return _state.settings.mimeTypes.lookup(path);
}

}  // namespace platform::http
