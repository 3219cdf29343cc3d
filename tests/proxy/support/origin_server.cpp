/*
 * Runs an HTTP origin as a Python child process and drives it from tests over two pipes. start()
 * spawns the child and waits for its "PORT" line; after that a command is one line of JSON on the
 * child's stdin, answered by one line of JSON on its stdout. expect(), reset(), requests() and
 * verify() go through _send(), which blocks for the reply before it returns, so replies are
 * matched to commands by order alone. The destructor ends the child and reaps it.
 */
#include "tests/proxy/support/origin_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace proxytest {
namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kReplyTimeoutMs = 15000;

std::string originScript() {
    return std::string(MOX_SOURCE_DIR) + "/tests/proxy/origin/origin.py";
}

}  // namespace

Json::Value Expectation::toJson() const {
    Json::Value v;
    v["cmd"] = "expect";
    v["method"] = method;
    v["path"] = path;
    v["times"] = times;
    v["status"] = status;
    Json::Value h(Json::objectValue);
    for (const auto& [name, value] : headers) {
        h[name] = value;
    }
    v["headers"] = h;
    // One body source is sent: a file name wins over a size, and a size of 0 or more wins over the
    // inline bytes.
    if (!bodyFile.empty()) {
        v["bodyFile"] = bodyFile;
    } else if (bodySize >= 0) {
        v["bodySize"] = static_cast<Json::Int64>(bodySize);
    } else {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // Hex carries bytes that JSON text could not hold as they are. The unsigned type matters:
        // byte 0xE9 picks digits 14 and 9, giving "e9", while a negative char would index outside
        // the table.
        for (unsigned char c : body) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        v["bodyHex"] = hex;
    }
    v["gzip"] = gzip;
    v["delayMs"] = delayMs;
    v["chunkSize"] = chunkSize;
    v["chunkDelayMs"] = chunkDelayMs;
    v["framing"] = framing;
    v["endless"] = endless;
    // Left out when negative, so 0 still counts as a real cut position.
    if (truncateAt >= 0) {
        v["truncateAt"] = static_cast<Json::Int64>(truncateAt);
    }
    return v;
}

// Names match without regard to case. An absent header and one with an empty value both give an
// empty string.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& key : headers.getMemberNames()) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return headers[key].asString();
        }
    }
    return std::string();
}

std::unique_ptr<OriginServer> OriginServer::start(const OriginOptions& options) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. If the child held a copy of in[1],
    // its stdin would not reach end of file when the destructor closes _toChild.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return nullptr;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made on 0 and 1 do not inherit O_CLOEXEC, so these two ends survive the exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);

    const std::string script = originScript();
    const std::string lifetime = std::to_string(options.lifetimeSeconds);
    std::vector<std::string> args = {MOX_PYTHON3, script, "--lifetime", lifetime};
    if (!options.certFile.empty()) {
        args.insert(args.end(), {"--cert", options.certFile, "--key", options.keyFile});
    }
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, MOX_PYTHON3, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. With out[1] still open here, reading out[0] would not
    // report end of file after the child dies.
    close(in[0]);
    close(out[1]);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        std::fprintf(stderr, "origin: cannot spawn %s: %s\n", MOX_PYTHON3, std::strerror(rc));
        close(in[1]);
        close(out[0]);
        return nullptr;
    }
    // From here the object owns the pid and both pipe ends, so the early return below cleans up
    // through the destructor.
    std::unique_ptr<OriginServer> server(new OriginServer());
    server->_pid = pid;
    server->_toChild = in[1];
    server->_fromChild = out[0];
    server->_tls = !options.certFile.empty();

    std::string line;
    if (!server->_readLine(line, kStartTimeoutMs) || line.rfind("PORT ", 0) != 0) {
        std::fprintf(stderr, "origin: did not start (got \"%s\")\n", line.c_str());
        return nullptr;
    }
    // Skips the five characters of "PORT ", so "PORT 8080" gives 8080.
    server->_port = std::atoi(line.c_str() + 5);
    return server;
}

OriginServer::~OriginServer() {
    if (_toChild >= 0) {
        close(_toChild);  // the origin exits when its stdin closes
    }
    if (_pid > 0) {
        // Give it a moment to leave by itself, then make sure.
        for (int i = 0; i < 50; ++i) {
            // Polls 50 times, 10 ms apart, for about half a second in all. Once reaped, the pid is
            // cleared so that the kill below cannot hit a process that has reused the number.
            if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
                _pid = -1;
                break;
            }
            usleep(10000);
        }
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    if (_fromChild >= 0) {
        close(_fromChild);
    }
}

std::string OriginServer::baseURL() const {
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

std::string OriginServer::url(const std::string& path) const {
    return baseURL() + path;
}

// Serves a line from _pending first and reads the pipe only when no full line is held there. If
// one read brings "a\nb", this call returns "a" and "b" stays for the next. False means timeout,
// error or end of file, and line is then empty. The timeout applies to each wait for data.
bool OriginServer::_readLine(std::string& line, int timeoutMs) {
    line.clear();
    for (;;) {
        const size_t newline = _pending.find('\n');
        if (newline != std::string::npos) {
            line = _pending.substr(0, newline);
            _pending.erase(0, newline + 1);
            return true;
        }
        pollfd fd{_fromChild, POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMs);
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(_fromChild, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        _pending.append(buffer, static_cast<size_t>(n));
    }
}

bool OriginServer::_send(const Json::Value& command, Json::Value* reply) {
    Json::StreamWriterBuilder builder;
    // Without indentation the writer puts the whole value on one line, which the newline framing
    // relies on.
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, command) + "\n";
    size_t written = 0;
    while (written < text.size()) {
        // A pipe may accept only part of the text, so the loop goes on from the count written so
        // far.
        const ssize_t n = write(_toChild, text.data() + written, text.size() - written);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    std::string line;
    if (!_readLine(line, kReplyTimeoutMs)) {
        return false;
    }
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(reader.newCharReader());
    if (!r->parse(line.data(), line.data() + line.size(), &parsed, &errors)) {
        return false;
    }
    if (reply) {
        *reply = parsed;
    }
    return true;
}

bool OriginServer::expect(const Expectation& expectation) {
    Json::Value reply;
    // A reply without "ok" reads as null, which converts to false.
    return _send(expectation.toJson(), &reply) && reply["ok"].asBool();
}

bool OriginServer::expectGet(const std::string& path, const std::string& body, int times) {
    Expectation e;
    e.path = path;
    e.body = body;
    e.times = times;
    return expect(e);
}

bool OriginServer::reset() {
    Json::Value command;
    command["cmd"] = "reset";
    Json::Value reply;
    return _send(command, &reply) && reply["ok"].asBool();
}

// An empty list can mean either that nothing was received or that the origin gave no usable reply.
std::vector<ReceivedRequest> OriginServer::requests() {
    std::vector<ReceivedRequest> out;
    Json::Value command;
    command["cmd"] = "report";
    Json::Value reply;
    if (!_send(command, &reply)) {
        return out;
    }
    for (const Json::Value& r : reply["requests"]) {
        ReceivedRequest request;
        request.method = r["method"].asString();
        request.path = r["path"].asString();
        const std::string hex = r["bodyHex"].asString();
        // Two hex digits make one byte, so "6162" becomes "ab"; the bound drops an odd digit at
        // the end.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            request.body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        request.headers = r["headers"];
        out.push_back(std::move(request));
    }
    return out;
}

// Unexpected requests always fail the check; unmet expectations do so only with requireAllMet.
// When given, why is overwritten even on success, and is then empty.
bool OriginServer::verify(std::string* why, bool requireAllMet) {
    Json::Value command;
    command["cmd"] = "report";
    Json::Value reply;
    if (!_send(command, &reply)) {
        if (why) {
            *why = "origin did not answer";
        }
        return false;
    }
    std::string problems;
    for (const Json::Value& r : reply["unexpected"]) {
        problems += "unexpected " + r["method"].asString() + " " + r["path"].asString() + "\n";
    }
    if (requireAllMet) {
        for (const Json::Value& e : reply["unmet"]) {
            problems += "never asked " + e["method"].asString() + " " + e["path"].asString() + "\n";
        }
    }
    if (why) {
        *why = problems;
    }
    return problems.empty();
}

}  // namespace proxytest
