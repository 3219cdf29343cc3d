#include "platform/http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http/detail/connection_state.h"
#include "platform/http/detail/settings.h"
#include "platform/http/status.h"
#include "platform/log.h"

namespace platform::http {

namespace detail {

namespace {

constexpr const char* kTag = "http";
// The epoll tag of the stop event; listening sockets are tagged with their index.
constexpr uint32_t kStopTag = UINT32_MAX;
// Connections a worker takes before it goes to the back of the listeners' queues (requeue).
constexpr unsigned kRequeueAccepts = 16;

void answerItself(ConnectionState& state, int status) {
    // What the server answers itself, before any hook ran.
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    Connection(state).write(reply);
}

}  // namespace

struct ServerState {
    Settings settings;
    Hooks hooks;
    void* userData = nullptr;
    std::vector<int> listeners;
    std::vector<int> ports;
    std::vector<int> epollFds;  // one per worker
    int stopFd = -1;
    std::vector<std::thread> workers;
    bool stopped = false;

    ~ServerState() {
        for (int fd : listeners) {
            ::close(fd);
        }
        for (int fd : epollFds) {
            ::close(fd);
        }
        if (stopFd >= 0) {
            ::close(stopFd);
        }
    }

    bool listenOn(const ListenAddress& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            MOX_LOGE(kTag, "platform::http::Server::start(): socket: %s", std::strerror(errno));
            return false;
        }
        listeners.push_back(fd);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(address.port);
        where.sin_addr.s_addr = address.address;
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
            MOX_LOGE(kTag, "platform::http::Server::start(): cannot listen on %s:%u: %s", text,
                     static_cast<unsigned>(address.port), std::strerror(errno));
            return false;
        }
        // Accepted connections inherit these, so no connection needs a call of its own.
        const timeval deadline{settings.deadlineMs / 1000, (settings.deadlineMs % 1000) * 1000};
        if ((settings.noDelay &&
             ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0) ||
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline) != 0) {
            MOX_LOGE(kTag, "platform::http::Server::start(): socket options: %s",
                     std::strerror(errno));
            return false;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        ports.push_back(ntohs(bound.sin_port));
        return true;
    }

    // Registers listener index with a worker's epoll instance, at the end of the listener's
    // queue of exclusive waiters.
    bool watchListener(int epollFd, uint32_t index) const {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.u32 = index;
        return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listeners[index], &event) == 0;
    }

    // A new connection wakes the first idle worker in the listener's queue: left alone, the
    // same worker takes nearly every connection. Going to the back of the queue after every
    // kRequeueAccepts of its connections spreads them over the workers, so that a connection
    // rarely waits for one particular worker to wake.
    void requeue(int epollFd, uint32_t index) const {
        if (::epoll_ctl(epollFd, EPOLL_CTL_DEL, listeners[index], nullptr) != 0 ||
            !watchListener(epollFd, index)) {
            MOX_LOGE(kTag, "platform::http::Server: epoll: %s", std::strerror(errno));
        }
    }

    // The epoll instance of one worker: the stop event and every listening socket. Each worker
    // waits on its own instance, so that waking one takes no lock that the others contend for
    // (one instance shared by all workers serialises them on its mutex). The listening sockets
    // are registered exclusively: a new connection wakes one idle worker, not all of them.
    bool addWorkerEpoll() {
        const int fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        epollFds.push_back(fd);
        epoll_event stopEvent{};
        stopEvent.events = EPOLLIN;
        stopEvent.data.u32 = kStopTag;
        if (::epoll_ctl(fd, EPOLL_CTL_ADD, stopFd, &stopEvent) != 0) {
            return false;
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (!watchListener(fd, static_cast<uint32_t>(i))) {
                return false;
            }
        }
        return true;
    }

    // Takes the next connection of listener index, or -1 (also when another worker was
    // quicker).
    int acceptFrom(uint32_t index) const {
        const int fd = ::accept4(listeners[index], nullptr, nullptr, SOCK_CLOEXEC);
        const int acceptError = errno;
        if (fd < 0 && (acceptError == EMFILE || acceptError == ENFILE || acceptError == ENOBUFS ||
                       acceptError == ENOMEM)) {
            // Out of descriptors or memory: give the system a moment instead of spinning.
            MOX_LOGE(kTag, "platform::http::Server: accept: %s", std::strerror(acceptError));
            pollfd stop{stopFd, POLLIN, 0};
            ::poll(&stop, 1, 50);
        }
        return fd;
    }

    void serve(ConnectionState& state, int fd) const {
        state.reset(fd);
        const int checked = state.readRequest();
        if (checked > 0) {
            answerItself(state, checked);
        } else if (checked == 0) {
            Connection connection(state);
            const int answered =
                hooks.beginRequest != nullptr ? hooks.beginRequest(&connection) : 0;
            if (answered == 0 && state.replyStatus == 0) {
                answerItself(state, 404);
            }
            if (hooks.endRequest != nullptr) {
                hooks.endRequest(&connection, state.replyStatus);
            }
        }
        state.finish();
    }

    void work(int epollFd) const {
        // A reply to a client that is gone must fail its write, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        ConnectionState state(settings, userData, stopFd);
        unsigned accepted = 0;
        for (;;) {
            epoll_event event{};
            const int ready = ::epoll_wait(epollFd, &event, 1, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || event.data.u32 == kStopTag) {
                return;  // the stop event stays set, so that it wakes every worker
            }
            const int fd = acceptFrom(event.data.u32);
            if (fd >= 0) {
                if (++accepted % kRequeueAccepts == 0) {
                    requeue(epollFd, event.data.u32);
                }
                serve(state, fd);
            }
        }
    }
};

}  // namespace detail

Server::Server(std::unique_ptr<detail::ServerState> state) : _state(std::move(state)) {}

Server::~Server() {
    stop();
}

std::unique_ptr<Server> Server::start(const Hooks& hooks, void* userData,
                                      const char* const* options) {
    auto state = std::make_unique<detail::ServerState>();
    if (!detail::readSettings(options, &state->settings)) {
        return nullptr;
    }
    state->hooks = hooks;
    state->userData = userData;
    state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0) {
        MOX_LOGE(detail::kTag, "platform::http::Server::start(): eventfd: %s",
                 std::strerror(errno));
        return nullptr;
    }
    for (const detail::ListenAddress& address : state->settings.listen) {
        if (!state->listenOn(address)) {
            return nullptr;
        }
    }
    for (int i = 0; i < state->settings.threads; ++i) {
        if (!state->addWorkerEpoll()) {
            MOX_LOGE(detail::kTag, "platform::http::Server::start(): epoll: %s",
                     std::strerror(errno));
            return nullptr;
        }
    }
    std::unique_ptr<Server> server(new Server(std::move(state)));
    const detail::ServerState& shared = *server->_state;
    for (int i = 0; i < shared.settings.threads; ++i) {
        try {
            const int epollFd = shared.epollFds[static_cast<size_t>(i)];
            server->_state->workers.emplace_back([&shared, epollFd] { shared.work(epollFd); });
        } catch (const std::system_error& error) {
            MOX_LOGE(detail::kTag, "platform::http::Server::start(): thread: %s", error.what());
            server->stop();
            return nullptr;
        }
    }
    return server;
}

void Server::stop() {
    if (!_state || _state->stopped) {
        return;
    }
    _state->stopped = true;
    const uint64_t one = 1;
    if (::write(_state->stopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        MOX_LOGE(detail::kTag, "platform::http::Server::stop(): %s", std::strerror(errno));
    }
    for (std::thread& worker : _state->workers) {
        worker.join();
    }
    _state->workers.clear();
    for (int fd : _state->listeners) {
        ::close(fd);
    }
    _state->listeners.clear();
}

size_t Server::portCount() const {
    return _state->ports.size();
}

int Server::boundPort(size_t index) const {
    return index < _state->ports.size() ? _state->ports[index] : 0;
}

}  // namespace platform::http
