// The embedded HTTP server through real loopback sockets: what hooks see of a request, what the
// server answers itself for bad input, deadlines, closing without losing replies, and stopping
// with requests in flight.

#include "platform/http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::http::Connection;
using platform::http::Server;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the hooks saw; shared with the test thread only through atomics.
struct Seen {
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
    // -1 means that no request has ended yet. 0 cannot serve for that, because the end hook gets
    // it for a request that was claimed but not answered.
    std::atomic<int> lastStatus{-1};
    // Turns false once if a connection's data slot did not survive from the begin hook to the end
    // hook, and is not set back.
    std::atomic<bool> slotKept{true};
};

// "/echo...": a text of what the request carried. "/body": the body read whole, echoed.
// "/early": answered without reading the body. "/file": the file named by the query, sent
// with sendFile. "/worker": which worker thread answered. "/none": not answered (the server's
// 404). "/silent": claimed, nothing written.
int beginRequest(Connection* conn) {
    // userData is the pointer given to Server::start, here the test's Seen.
    Seen* seen = static_cast<Seen*>(conn->userData());
    seen->begun++;
    // Stores the connection's own address in its slot, a value that endRequest can check without
    // any further state.
    conn->setData(conn);
    const platform::http::Request& request = conn->request();
    const std::string path = request.path;
    std::string body;
    if (path.rfind("/echo", 0) == 0) {
        // The clients send X-Test or x-test, so this spelling matches only if header names are
        // compared without case.
        const char* test = conn->header("x-TEST");
        body = std::string(request.method) + "|" + request.httpVersion + "|" + request.uri + "|" +
               request.path + "|" + (request.query ? request.query : "(none)") + "|" +
               (test ? test : "(none)") + "|" + std::string(conn->contentTypeFor(request.path));
    } else if (path == "/body") {
        // Much smaller than the large test body, so reading 200000 bytes takes many rounds.
        char piece[3000];
        for (;;) {
            // A negative result means that the body broke off, zero that it is complete.
            const ssize_t n = conn->readBody(piece, sizeof piece);
            if (n < 0) {
                // The part received so far is still sent back, so the client can see how far the
                // hook got, as in "abc<cut>".
                body += "<cut>";
                break;
            }
            if (n == 0) {
                break;
            }
            body.append(piece, static_cast<size_t>(n));
        }
    } else if (path == "/early") {
        body = "early";
    } else if (path == "/file") {
        // The query reaches the hook undecoded and is used directly as the file name, so the test
        // must pass a path that needs no escapes.
        const int fd = ::open(request.query, O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
        // The descriptor stays the hook's own: it is closed right after sendFile returns.
        conn->sendFile(head, fd, 0, static_cast<uint64_t>(size));
        ::close(fd);
        return 1;
    } else if (path == "/big") {
        // More than the socket buffers hold: it goes out only as fast as the client reads.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n";
        // 64 << 20 is 67108864, the length announced in the header.
        conn->write(head, std::string(64 << 20, 'z'));
        return 1;
    } else if (path == "/worker") {
        // The hash of the thread id serves as the worker's name; the test only compares these
        // texts.
        body = std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    } else if (path == "/none") {
        // Returning 0 leaves the request to the server, while 1 claims it, whether or not anything
        // was written.
        return 0;
    } else if (path == "/silent") {
        return 1;
    }
    // The length is computed from the finished body, so the header can only be built after the
    // branches above. The branches that write their own reply, or none, return before this.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    conn->write(head, body);
    return 1;
}

void endRequest(Connection* conn, int status) {
    Seen* seen = static_cast<Seen*>(conn->userData());
    if (conn->data() != conn) {
        seen->slotKept = false;
    }
    // The status is stored before the count goes up, so a thread that sees the new count also sees
    // a status at least as recent.
    seen->lastStatus = status;
    seen->ended++;
}

// Returns the connected socket, which the caller must close, or -1 when the connection is refused.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so the loop goes on from where it stopped. False means
// that the connection failed first; most tests ignore this, because the server may answer and
// close before it has taken everything.
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Everything the server sends until it closes (10 s at most); "<reset>" appended when the
// connection was reset.
std::string readAll(int fd) {
    std::string out;
    char buffer[65536];
    const Clock::time_point start = Clock::now();
    while (secondsSince(start) < 10) {
        // Waits at most 100 ms at a time, so the ten-second limit is checked even when the server
        // sends nothing.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Data received before the error stays in the result, with the marker after it. A test can
        // thus tell a lost reply from one followed by a reset.
        if (n < 0) {
            out += "<reset>";
            break;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Sends one request on its own connection and reads until the server closes it. A refused
// connection gives a marker, which no reply from the server can be mistaken for.
std::string roundTrip(int port, const std::string& bytes) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return "<refused>";
    }
    sendAll(fd, bytes);
    std::string reply = readAll(fd);
    ::close(fd);
    return reply;
}

// Without a line end the whole reply is returned, so an empty reply gives an empty status line.
std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

// Everything after the first blank line; a reply without one has no body.
std::string bodyOf(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

class HttpServerTest : public ::testing::Test {
  protected:
    // Starts on one free loopback port with the given worker count and deadline.
    void startServer(int threads = 2, int deadlineMs = 5000) {
        // The option array holds plain pointers into these strings, so they need names and must
        // live until start has returned.
        const std::string threadText = std::to_string(threads);
        const std::string deadline = std::to_string(deadlineMs);
        // Names and values alternate and a null ends the list. Port 0 lets the system pick a free
        // port, and the two entries give the port test two separate sockets.
        const char* options[] = {"listening_ports",
                                 "127.0.0.1:0,127.0.0.1:0",
                                 "num_threads",
                                 threadText.c_str(),
                                 "request_deadline_ms",
                                 deadline.c_str(),
                                 "no_delay",
                                 "yes",
                                 "extra_mime_types",
                                 ".js=text/javascript; charset=utf-8",
                                 "max_body_bytes",
                                 "1000000",
                                 nullptr};
        platform::http::Hooks hooks;
        hooks.beginRequest = &beginRequest;
        hooks.endRequest = &endRequest;
        server = Server::start(hooks, &seen, options);
        // This returns from startServer only; after a failure the test runs on with port 0.
        ASSERT_TRUE(server);
        port = server->boundPort(0);
    }

    // Members are destroyed in reverse order, so the server goes before the counters that its
    // hooks write to.
    Seen seen;
    std::unique_ptr<Server> server;
    int port = 0;
};

TEST_F(HttpServerTest, HooksSeeTheRequestAsSentAndAsDecoded) {
    startServer();
    struct Row {
        const char* name;
        std::string request;
        std::string echoed;
    };
    // The echoed fields are method, version, raw target, decoded path, query, X-Test value and
    // content type. For example, ech%6f decodes to echo and the /x/../ before it disappears, while
    // the raw target keeps both.
    const Row rows[] = {
        {"plain", "GET /echo HTTP/1.1\r\nHost: x\r\nX-Test:  spaced value \r\n\r\n",
         "GET|1.1|/echo|/echo|(none)|spaced value|application/octet-stream"},
        {"query kept raw, empty query", "POST /echo?a=%20b&c HTTP/1.0\r\n\r\n",
         "POST|1.0|/echo?a=%20b&c|/echo|a=%20b&c|(none)|application/octet-stream"},
        {"decoded once, dot segments removed", "GET /x/../ech%6f/./ HTTP/1.1\nx-test: lf only\n\n",
         "GET|1.1|/x/../ech%6f/./|/echo/|(none)|lf only|application/octet-stream"},
        {"empty query after the mark", "GET /echo? HTTP/1.1\r\n\r\n",
         "GET|1.1|/echo?|/echo||(none)|application/octet-stream"},
        {"escaped percent decoded once, type from the option",
         "GET /echo/a%2520b.JS HTTP/1.1\r\n\r\n",
         "GET|1.1|/echo/a%2520b.JS|/echo/a%20b.JS|(none)|(none)|text/javascript; charset=utf-8"},
        {"type from the table", "GET /echo/p.png HTTP/1.1\r\n\r\n",
         "GET|1.1|/echo/p.png|/echo/p.png|(none)|(none)|image/png"},
        {"absolute form", "GET http://127.0.0.1:1/echo?q HTTP/1.1\r\n\r\n",
         "GET|1.1|http://127.0.0.1:1/echo?q|/echo|q|(none)|application/octet-stream"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reply = roundTrip(port, row.request);
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(bodyOf(reply), row.echoed);
    }
    // Every request that entered the begin hook must also have reached the end hook.
    EXPECT_EQ(seen.begun.load(), seen.ended.load());
    EXPECT_EQ(seen.lastStatus.load(), 200);
    EXPECT_TRUE(seen.slotKept.load());
}

// Each row once crashed, hung or fooled a server somewhere: it must be answered or cut, and the
// one worker must be free for the next request afterwards.
TEST_F(HttpServerTest, BadRequestsAreAnsweredByTheServerAndLeaveTheWorkerFree) {
    // With a single worker, one that stays stuck on a bad request makes the good request after
    // each row fail.
    startServer(1);
    struct Row {
        const char* name;
        std::string request;
        const char* status;
    };
    std::string manyFields = "GET /echo HTTP/1.1\r\n";
    // 101 short fields come to about a thousand bytes, far below 16 KB, so it is their number that
    // gets them refused.
    for (int i = 0; i < 101; ++i) {
        manyFields += "X-" + std::to_string(i) + ": v\r\n";
    }
    manyFields += "\r\n";
    // Where a hook target is named, the status shows that the server answered before the hook did.
    // The body over the limit exceeds max_body_bytes by one and sends only three bytes, so the
    // announced length alone decides.
    const Row rows[] = {
        {"no version", "GET /echo\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"two spaces", "GET  /echo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"binary garbage", "\x16\x03\x01\x02\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"lower-case version", "GET /echo http/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"other version", "GET /echo HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"field without colon", "GET /echo HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"space before colon", "GET /echo HTTP/1.1\r\nHost : x\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"folded line", "GET /echo HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"control byte in a value", std::string("GET /echo HTTP/1.1\r\nX-A: a\x01\r\n\r\n"),
         "HTTP/1.1 400 Bad Request"},
        {"target that is no path", "GET echo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"path decoding to NUL", "GET /a%00b HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"length not a number", "POST /body HTTP/1.1\r\nContent-Length: 1x\r\n\r\n1",
         "HTTP/1.1 400 Bad Request"},
        {"negative length", "POST /body HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"two different lengths",
         "POST /body HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request"},
        {"chunked body",
         "POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"body over the limit", "POST /body HTTP/1.1\r\nContent-Length: 1000001\r\n\r\nabc",
         "HTTP/1.1 413 Content Too Large"},
        {"header block over 16 KB",
         "GET /echo HTTP/1.1\r\nX-Big: " + std::string(17000, 'b') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"header block that never ends", "GET /echo HTTP/1.1\r\nX-Big: " + std::string(70000, 'b'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"too many fields", manyFields, "HTTP/1.1 431 Request Header Fields Too Large"},
        {"not answered by the hook", "GET /none HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"closed before the header ends", "GET /echo HTTP/1.1\r\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sendAll(fd, row.request);
        // The row without a status closes its sending side to tell the server that nothing more
        // will come; otherwise it would be waiting for the deadline.
        if (std::string(row.status).empty()) {
            ::shutdown(fd, SHUT_WR);
        }
        const std::string reply = readAll(fd);
        ::close(fd);
        EXPECT_EQ(statusLine(reply), row.status);
        // The refusal must arrive in full even where the server left part of the request unread.
        EXPECT_EQ(reply.find("<reset>"), std::string::npos);
        // The first eight characters, GET|1.1|, show that the hook handled this request and that
        // nothing of the previous one leaked into it.
        EXPECT_EQ(bodyOf(roundTrip(port, "GET /echo HTTP/1.1\r\n\r\n")).substr(0, 8), "GET|1.1|");
    }
    // Claimed but unanswered: the client sees the connection close, the end hook status 0.
    EXPECT_EQ(roundTrip(port, "GET /silent HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(seen.lastStatus.load(), 0);
}

TEST_F(HttpServerTest, SlowClientsAreCutAtTheDeadlineAndTheWorkerServesTheNext) {
    startServer(1, 400);
    struct Row {
        const char* name;
        std::string sent;
    };
    const Row rows[] = {
        {"nothing sent", ""},
        {"header cut short", "GET /echo HTTP/1.1\r\nHost: x\r\n"},
        {"body cut short", "POST /body HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sendAll(fd, row.sent);
        // Timing starts after the connection is made and the bytes are sent, slightly later than
        // the server may have begun counting.
        const Clock::time_point start = Clock::now();
        const std::string reply = readAll(fd);  // returns once the server closes
        const double waited = secondsSince(start);
        ::close(fd);
        // The lower bound stays below the 400 ms deadline to allow for that earlier start. It
        // still catches a server that closes at once.
        EXPECT_GE(waited, 0.3);
        EXPECT_LT(waited, 5.0);  // cut, not held for the 10 s the client would wait
        // Only this row has a complete header and reaches the hook, whose read then fails and
        // which sends back what it had. The other two are closed without a reply.
        if (std::string(row.name) == "body cut short") {
            EXPECT_EQ(bodyOf(reply), "abc<cut>");
        } else {
            EXPECT_EQ(reply, "");
        }
        // The single worker must be free again after each cut.
        EXPECT_EQ(statusLine(roundTrip(port, "GET /echo HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    }
}

// A client that stops reading its reply holds the worker only for the deadline: the write
// fails then (the deadline set once on the listening socket is the accepted socket's too).
TEST_F(HttpServerTest, ClientsThatStopReadingAreCutAtTheDeadline) {
    startServer(1, 400);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    // This client never receives, so the 64 MiB reply fills the socket buffers and the server's
    // write blocks.
    sendAll(fd, "GET /big HTTP/1.1\r\n\r\n");
    const Clock::time_point start = Clock::now();
    // Progress is watched through the end hook's counter, because reading from the socket would
    // drain the reply and let the write go on.
    while (seen.ended.load() == 0 && secondsSince(start) < 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen.ended.load(), 1);
    EXPECT_LT(secondsSince(start), 5.0);
    ::close(fd);
    EXPECT_EQ(statusLine(roundTrip(port, "GET /echo HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(HttpServerTest, BodiesArriveWholeAcrossReadsAndAfterContinue) {
    startServer();
    // Sent in pieces: the first with the header, the rest after the server waited for it.
    const std::string body(200000, 'q');
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /body HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + body.substr(0, 10));
    // Gives the server time to use up the first ten bytes and wait for more, so the rest arrives
    // in a later read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sendAll(fd, body.substr(10));
    std::string reply = readAll(fd);
    ::close(fd);
    EXPECT_EQ(bodyOf(reply), body);

    // A client that waits for "100 Continue" before its body.
    fd = connectTo(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /body HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // Zeroed and read with one byte to spare. The body is held back until this reply arrives, so
    // nothing else can be in the buffer.
    char interim[64] = {};
    pollfd p{fd, POLLIN, 0};
    // The server must speak first here; five seconds without a byte fails the test instead of
    // blocking it.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const ssize_t n = ::recv(fd, interim, sizeof interim - 1, 0);
    EXPECT_EQ(std::string(interim, n > 0 ? static_cast<size_t>(n) : 0),
              "HTTP/1.1 100 Continue\r\n\r\n");
    sendAll(fd, "hello");
    reply = readAll(fd);
    ::close(fd);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(reply), "hello");
    EXPECT_EQ(seen.lastStatus.load(), 200);  // the interim reply is not the reply's status
}

// A reply written before the request body was read must reach the client: closing with
// unread bytes would reset the connection and the client could lose the reply.
TEST_F(HttpServerTest, RepliesAreNotLostToUnreadRequestBytes) {
    startServer();
    for (const char* target : {"/early", "/none"}) {
        SCOPED_TRACE(target);
        // Below the limit of 1000000 bytes, so the body is not refused for its size, yet large
        // enough that much of it is still unread when the reply goes out.
        const std::string body(900000, 'u');
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        // Sending happens on its own thread because it can block while the server is not reading,
        // and the reply has to be read at the same time. The lambda uses fd, target and body by
        // reference, so the thread is joined before they go away.
        std::thread sender([&] {
            sendAll(fd, std::string("POST ") + target +
                            " HTTP/1.1\r\nContent-Length: 900000\r\n\r\n" + body);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reply is out
        const std::string reply = readAll(fd);
        // Joined before the close, since the sender still uses the descriptor.
        sender.join();
        ::close(fd);
        EXPECT_EQ(reply.find("<reset>"), std::string::npos);
        EXPECT_EQ(statusLine(reply),
                  std::string(target) == "/early" ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found");
    }
}

TEST_F(HttpServerTest, FileBodiesAreSentFromTheDescriptor) {
    startServer();
    // mkstemp writes the chosen name into this array, so it must be writable. The name holds only
    // characters that can stand unescaped in a query.
    char name[] = "/tmp/mox-http-file-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string content;
    // The letters repeat every 26 bytes, so a piece sent from a wrong offset changes the text
    // unless it is off by a multiple of 26.
    for (int i = 0; i < 300000; ++i) {
        content.push_back(static_cast<char>('a' + i % 26));
    }
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    const std::string reply =
        roundTrip(port, std::string("GET /file?") + name + " HTTP/1.1\r\n\r\n");
    ::unlink(name);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(reply), content);
}

TEST_F(HttpServerTest, ConnectionsOneAfterTheOtherAreSpreadOverTheWorkers) {
    // A lone client's connections would otherwise all wake the same worker.
    startServer(4);
    // Counts replies per worker name as reported by the /worker target.
    std::map<std::string, int> served;
    for (int i = 0; i < 128; ++i) {
        served[bodyOf(roundTrip(port, "GET /worker HTTP/1.1\r\n\r\n"))]++;
    }
    // All four workers must have answered at least once, and a failed request would show up here
    // as an additional key.
    ASSERT_EQ(served.size(), 4u);
    for (const auto& [worker, count] : served) {
        // An even spread would be 128 / 4 = 32 each; 10 allows for chance but not for one worker
        // doing nearly everything.
        EXPECT_GE(count, 10) << worker;
    }
}

TEST_F(HttpServerTest, PortsAndOptionsAreCheckedAtStart) {
    startServer();
    ASSERT_EQ(server->portCount(), 2u);
    EXPECT_NE(server->boundPort(0), 0);
    EXPECT_NE(server->boundPort(1), 0);
    EXPECT_NE(server->boundPort(0), server->boundPort(1));
    // An index past the last port gives 0 instead of failing.
    EXPECT_EQ(server->boundPort(2), 0);
    EXPECT_EQ(statusLine(roundTrip(server->boundPort(1), "GET /echo HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 200 OK");

    // The running server still holds this port, so a second server cannot bind it.
    const std::string taken = "127.0.0.1:" + std::to_string(port);
    // Each list has one defect: a port in use or out of range, a host name instead of an address,
    // no port at all, zero workers, a switch value other than yes, an unknown option, or an
    // extension without its dot. A start that ignored it would return a server and fail the check.
    const std::vector<std::vector<const char*>> refused = {
        {"listening_ports", taken.c_str(), nullptr},
        {"listening_ports", "127.0.0.1:70000", nullptr},
        {"listening_ports", "localhost:0", nullptr},
        {"num_threads", "4", nullptr},
        {"listening_ports", "0", "num_threads", "0", nullptr},
        {"listening_ports", "0", "no_delay", "1", nullptr},
        {"listening_ports", "0", "enable_keep_alive", "yes", nullptr},
        {"listening_ports", "0", "document_root", "/", nullptr},
        {"listening_ports", "0", "extra_mime_types", "js=text/javascript", nullptr},
    };
    for (const std::vector<const char*>& options : refused) {
        SCOPED_TRACE(options[1]);
        EXPECT_FALSE(Server::start(platform::http::Hooks(), nullptr, options.data()));
    }
    // Without hooks every request is the server's 404.
    const char* plain[] = {"listening_ports", "127.0.0.1:0", nullptr};
    std::unique_ptr<Server> bare = Server::start(platform::http::Hooks(), nullptr, plain);
    ASSERT_TRUE(bare);
    EXPECT_EQ(statusLine(roundTrip(bare->boundPort(0), "GET / HTTP/1.0\r\n\r\n")),
              "HTTP/1.1 404 Not Found");
    bare->stop();
    // After stop the port must refuse connections, not accept them and leave them waiting.
    EXPECT_EQ(roundTrip(bare->boundPort(0), "GET / HTTP/1.0\r\n\r\n"), "<refused>");
}

// Starts and stops in a loop while clients keep requesting and one client sits on an
// unfinished header: stop wakes every worker, waits for the requests in the hooks, and every
// request begun is ended.
TEST(HttpServerLifecycle, StopEndsWorkersPromptlyWithRequestsInFlight) {
    // Repeated because the moment at which stop meets a request differs from round to round.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        // Declared before the server, so it outlives the workers that count in it.
        Seen seen;
        // The deadline is far longer than the five seconds allowed to stop, so a stop that merely
        // waited for the stalled client would fail.
        const char* options[] = {"listening_ports",     "127.0.0.1:0", "num_threads", "4",
                                 "request_deadline_ms", "30000",       nullptr};
        platform::http::Hooks hooks;
        hooks.beginRequest = &beginRequest;
        hooks.endRequest = &endRequest;
        std::unique_ptr<Server> server = Server::start(hooks, &seen, options);
        ASSERT_TRUE(server);
        const int port = server->boundPort(0);
        std::atomic<bool> running{true};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 3; ++i) {
            // The threads use port, running and answered by reference; they are joined before the
            // round ends and these go away.
            clients.emplace_back([&] {
                while (running) {
                    const std::string reply = roundTrip(port, "GET /echo HTTP/1.1\r\n\r\n");
                    // Replies cut off by the stop and refused connections are expected here and
                    // simply not counted.
                    if (reply.rfind("HTTP/1.1 200 OK", 0) == 0) {
                        answered++;
                    }
                }
            });
        }
        // The unfinished header occupies one of the four workers and leaves the others to the
        // three clients.
        const int stalled = connectTo(port);
        sendAll(stalled, "GET /echo HTTP/1.1\r\n");
        // Lets the clients get some answers and the stalled connection reach a worker before the
        // stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const Clock::time_point start = Clock::now();
        server->stop();
        EXPECT_LT(secondsSince(start), 5.0);  // not the 30 s deadline of the stalled client
        // Cleared only after stop has returned, so the clients keep sending requests for the whole
        // time it takes.
        running = false;
        for (std::thread& client : clients) {
            client.join();
        }
        ::close(stalled);
        EXPECT_GT(answered.load(), 0);
        // stop has waited for the hooks, so both counters are final and have to agree.
        EXPECT_EQ(seen.begun.load(), seen.ended.load());
    }
}

}  // namespace
