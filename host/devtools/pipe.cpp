/*
 * Carries DevTools messages as NUL-terminated JSON over two descriptors and sorts what comes back.
 * readSome() collects bytes in input_, parseMessages() cuts the complete messages out of it into
 * replies_ and events_, and takeReply() and nextEvent() hand them on. call() joins these steps: it
 * sends, then polls until the reply with its id is there, leaving events queued. A failed write,
 * end of file, a read error or an overlong message closes the pipe for good, but messages already
 * queued can still be taken.
 */
#include "host/devtools/pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>

#include "platform/clock.h"
#include "platform/log.h"

namespace devtools {

namespace {

std::string toText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// send() and write() may take only part of the data, so the loop goes on with the rest. After
// false a part may already be out, which is why Pipe::send() closes the pipe: another message
// would start in the middle of this one.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send() on a socket raises no SIGPIPE; a plain pipe falls back to write().
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, data, size);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Pipe::Pipe(int writeFd, int readFd) : writeFd_(writeFd), readFd_(readFd) {}

Pipe::~Pipe() {
    close();
}

void Pipe::close() {
    if (writeFd_ >= 0) {
        ::close(writeFd_);
    }
    // A socket used for both directions is closed once only; a second close() could hit a
    // descriptor that another thread has opened under the same number.
    if (readFd_ >= 0 && readFd_ != writeFd_) {
        ::close(readFd_);
    }
    writeFd_ = -1;
    readFd_ = -1;
    closed_ = true;
}

int Pipe::send(const std::string& method, const Json::Value& params, const std::string& sessionId) {
    if (closed_) {
        return -1;
    }
    Json::Value message(Json::objectValue);
    const int id = nextId_++;
    message["id"] = id;
    message["method"] = method;
    if (params.isObject()) {
        message["params"] = params;
    }
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    std::string text = toText(message);
    // The NUL can only be the end mark, because the JSON writer escapes control characters inside
    // strings.
    text.push_back('\0');
    if (!writeAll(writeFd_, text.data(), text.size())) {
        MOX_LOGE("devtools", "devtools::Pipe::send(): the browser closed the pipe (%s)",
                 method.c_str());
        close();
        return -1;
    }
    return id;
}

// Does one wait and at most one read(). True means that the pipe is still usable, not that data
// came: a timeout or an interrupted call returns true as well.
bool Pipe::readSome(double timeoutSeconds) {
    if (closed_) {
        return false;
    }
    pollfd entry{readFd_, POLLIN, 0};
    // Rounded up so that a short wait does not become 0 ms and make the caller spin: 0.0004 s
    // gives 1 ms. The cap of 3600 s gives 3,600,000 ms, which fits an int.
    const int waitMs = timeoutSeconds <= 0
                           ? 0
                           : static_cast<int>(std::ceil(std::min(timeoutSeconds, 3600.0) * 1000));
    const int ready = ::poll(&entry, 1, waitMs);
    if (ready < 0) {
        return errno == EINTR;
    }
    if (ready == 0) {
        return true;
    }
    char buffer[65536];
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return true;
        }
        close();
        return false;
    }
    if (n == 0) {
        close();
        return false;
    }
    input_.append(buffer, static_cast<size_t>(n));
    parseMessages();
    // Tested after parsing, when input_ holds just the unfinished message, so many short messages
    // arriving together do not count against the limit.
    if (input_.size() > kMaxMessageBytes) {
        MOX_LOGE("devtools", "devtools::Pipe::readSome(): a message longer than %zu bytes",
                 kMaxMessageBytes);
        close();
        return false;
    }
    return !closed_;
}

// start moves past each NUL, and what follows the last one waits in input_ for more bytes: of
// {"id":1}, NUL, {"me the first object is queued and {"me stays. A message that does not parse is
// skipped, and the ones behind it are still read.
void Pipe::parseMessages() {
    size_t start = 0;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    for (size_t end; (end = input_.find('\0', start)) != std::string::npos; start = end + 1) {
        Json::Value message;
        std::string errors;
        if (!reader->parse(input_.data() + start, input_.data() + end, &message, &errors) ||
            !message.isObject()) {
            MOX_LOGE("devtools", "devtools::Pipe::parseMessages(): not a JSON object: %s",
                     errors.c_str());
            continue;
        }
        if (message.isMember("id")) {
            // Replies nobody takes (commands sent without waiting) are dropped oldest first.
            if (replies_.size() >= kMaxKeptReplies) {
                replies_.pop_front();
            }
            replies_.push_back(std::move(message));
        } else if (message.isMember("method")) {
            events_.push_back(std::move(message));
        }
    }
    input_.erase(0, start);
}

bool Pipe::poll(double timeoutSeconds) {
    if (!readSome(timeoutSeconds)) {
        return false;
    }
    // Whatever else is there already is taken without waiting.
    while (!closed_) {
        pollfd entry{readFd_, POLLIN, 0};
        // A hang-up counts as ready too, so readSome(0) then meets the end of file and closes the
        // pipe, which ends the loop.
        if (::poll(&entry, 1, 0) <= 0) {
            break;
        }
        readSome(0);
    }
    return !closed_;
}

bool Pipe::nextEvent(Json::Value& event) {
    if (events_.empty()) {
        return false;
    }
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

bool Pipe::takeReply(int id, Json::Value& reply) {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
        const Json::Value& candidate = *it;
        if (candidate["id"].isInt() && candidate["id"].asInt() == id) {
            reply = std::move(*it);
            replies_.erase(it);
            return true;
        }
    }
    return false;
}

bool Pipe::call(const std::string& method, const Json::Value& params, const std::string& sessionId,
                double timeoutSeconds, Json::Value& result, std::string& error) {
    const int id = send(method, params, sessionId);
    if (id < 0) {
        error = "the browser closed the pipe";
        return false;
    }
    // One deadline covers the whole call, so a stream of events cannot prolong it. A reply that
    // comes after a timeout is kept in replies_ like any other.
    const double deadline = platform::HostClock::realNow() + timeoutSeconds;
    Json::Value reply;
    while (!takeReply(id, reply)) {
        const double left = deadline - platform::HostClock::realNow();
        if (left <= 0) {
            error = "timed out";
            return false;
        }
        if (!poll(left)) {
            // The same poll() may have read the reply and then met the end of the stream, so the
            // queue is searched once more before the call fails.
            if (takeReply(id, reply)) {
                break;
            }
            error = "the browser closed the pipe";
            return false;
        }
    }
    if (reply.isMember("error")) {
        const Json::Value& failure = reply["error"];
        error = failure["message"].isString() ? failure["message"].asString() : toText(failure);
        return false;
    }
    result = reply["result"].isObject() ? reply["result"] : Json::Value(Json::objectValue);
    return true;
}

}  // namespace devtools
