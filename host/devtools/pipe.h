#pragma once
// devtools::Pipe: the browser's DevTools protocol over two file descriptors, as a browser
// started with --remote-debugging-pipe speaks it: every message is one JSON object followed by
// a NUL byte. Commands go out with an "id" (and a "sessionId" for a page's session); the reply
// carries the same id with "result" or "error"; messages without an id are events.
//
// The pipe owns both descriptors and closes them when destroyed. Writing to a peer that has
// gone raises no SIGPIPE: the pipe is then closed and every call fails.
//
// Threads: one thread uses a pipe at a time (the host's GL thread in moxhost page).

#include <cstdint>
#include <deque>
#include <string>

#include <json/json.h>

namespace devtools {

class Pipe {
  public:
    // writeFd: where commands are written (the browser's fd 3); readFd: where its replies and
    // events are read (the browser's fd 4). Both may be the same socket. Owned from now on.
    Pipe(int writeFd, int readFd);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Sends the command method with params (an object, or null for none) to sessionId (empty:
    // the browser itself). Returns its id (1, 2, ... in order), or -1 when the pipe is closed.
    int send(const std::string& method, const Json::Value& params,
             const std::string& sessionId = {});
    // Sends the command and reads until its reply arrives, for at most timeoutSeconds of real
    // time. Events read meanwhile are kept in order for nextEvent(). True with the reply's
    // "result" (an empty object when it has none); false with error set to the peer's error
    // message, "timed out" or "the browser closed the pipe".
    bool call(const std::string& method, const Json::Value& params, const std::string& sessionId,
              double timeoutSeconds, Json::Value& result, std::string& error);
    // Reads what arrives within timeoutSeconds (0: only what is there already): events are
    // queued, replies to send() are kept for takeReply(). False once the peer has closed.
    bool poll(double timeoutSeconds);
    // The next event in arrival order (an object with "method", "params" and maybe
    // "sessionId"); false when none is queued.
    bool nextEvent(Json::Value& event);
    // The reply to the command id when it has arrived (then forgotten); false otherwise.
    bool takeReply(int id, Json::Value& reply);

    bool closed() const { return closed_; }
    // Bytes of the longest message accepted; a longer one closes the pipe (a broken peer).
    static constexpr size_t kMaxMessageBytes = 256u << 20;
    // Replies kept for takeReply(); beyond this the oldest is dropped.
    static constexpr size_t kMaxKeptReplies = 4096;

  private:
    bool readSome(double timeoutSeconds);
    void parseMessages();
    void close();

    int writeFd_ = -1;
    int readFd_ = -1;
    bool closed_ = false;
    int nextId_ = 1;
    std::string input_;
    std::deque<Json::Value> events_;
    std::deque<Json::Value> replies_;
};

}  // namespace devtools
