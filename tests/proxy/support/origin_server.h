#pragma once
// A scripted origin for proxy tests: a real HTTP (or HTTPS) server on 127.0.0.1 at an
// ephemeral port, in its own process (tests/proxy/origin/origin.py), with a bounded lifetime.
// A test tells it each request to expect and how to answer; any other request is answered 500
// and reported, so verify() proves that nothing else was asked (a cache hit, for example).
// The process is stopped and reaped when the OriginServer is destroyed.

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace proxytest {

struct OriginOptions {
    // PEM files of the server certificate and key: serve HTTPS. Empty: plain HTTP.
    std::string certFile;
    std::string keyFile;
    // The process exits by itself after this many seconds even if the test hangs.
    double lifetimeSeconds = 120;
};

// One expected request and its answer. Fields map one to one onto the origin's script.
struct Expectation {
    std::string method = "GET";
    std::string path;  // exact request target, query included ("/a.png?v=1")
    int times = 1;     // how many requests it answers; -1 any number
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;      // the body bytes
    std::string bodyFile;  // or a file whose bytes are the body
    long bodySize = -1;    // or that many bytes of the pattern 0, 1, ..., 255, 0, ...
    bool gzip = false;     // compress the body and send Content-Encoding: gzip
    int delayMs = 0;       // wait before the status line
    int chunkSize = 0;     // send the body in pieces of this size ...
    int chunkDelayMs = 0;  // ... with this pause after each
    long truncateAt = -1;  // close after this many body bytes, announcing the full length
    // "length": Content-Length of the whole body; "sent": of the bytes actually sent (a cut
    // body looks complete); "close": none, the body ends when the connection closes.
    std::string framing = "length";
    bool endless = false;  // after the body, the pattern without end (no Content-Length)

    Json::Value toJson() const;
};

// One request the origin received.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    Json::Value headers;                                // object: header name -> value, as sent
    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

class OriginServer {
  public:
    // Starts the process and waits until it listens; nullptr (with a gtest failure message
    // printed to stderr) when it cannot start.
    static std::unique_ptr<OriginServer> start(const OriginOptions& options = {});
    ~OriginServer();
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:<port>" (or https), without a trailing slash.
    std::string baseURL() const;
    // baseURL() + path.
    std::string url(const std::string& path) const;

    // Adds an expectation; false when the origin did not acknowledge it.
    bool expect(const Expectation& expectation);
    // Shorthand: GET path answered 200 with body, once.
    bool expectGet(const std::string& path, const std::string& body, int times = 1);
    // Forgets expectations and received requests.
    bool reset();

    // Every request received so far, in arrival order.
    std::vector<ReceivedRequest> requests();
    // True when no unexpected request arrived and (with requireAllMet) every expectation has
    // been used up; otherwise false with a description in *why.
    bool verify(std::string* why, bool requireAllMet = true);

  private:
    OriginServer() = default;
    bool _send(const Json::Value& command, Json::Value* reply);
    bool _readLine(std::string& line, int timeoutMs);

    int _pid = -1;
    int _toChild = -1;
    int _fromChild = -1;
    int _port = 0;
    bool _tls = false;
    std::string _pending;  // bytes read from the child past the last line
};

}  // namespace proxytest
