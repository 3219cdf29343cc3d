// The DevTools pipe against a fake browser on a socketpair: NUL-framed JSON both ways, replies
// matched by id while events and other replies arrive, messages split over reads or packed into
// one, error replies, a malformed message, a peer that stops answering or goes away.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/devtools/pipe.h"

namespace {

// The browser's end of the pipe: reads the host's messages and writes raw bytes back.
class FakeBrowser {
  public:
    FakeBrowser() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        host_ = fds[0];
        peer_ = fds[1];
    }
    ~FakeBrowser() { closePeer(); }

    // The host's side: one socket for both directions.
    std::unique_ptr<devtools::Pipe> pipe() {
        return std::make_unique<devtools::Pipe>(::dup(host_), host_);
    }
    // The next NUL-terminated message the host sent.
    std::string readMessage() {
        std::string text;
        char c;
        while (::read(peer_, &c, 1) == 1 && c != '\0') {
            text.push_back(c);
        }
        return text;
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closePeer() {
        if (peer_ >= 0) {
            ::close(peer_);
            peer_ = -1;
        }
    }

  private:
    int host_ = -1;
    int peer_ = -1;
};

std::string framed(const std::string& json) {
    return json + std::string(1, '\0');
}

TEST(DevToolsPipe, CommandsAreFramedWithIdsInOrderAndTheirSession) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    Json::Value params(Json::objectValue);
    params["url"] = "about:blank";
    EXPECT_EQ(pipe->send("Target.createTarget", params), 1);
    EXPECT_EQ(pipe->send("Page.enable", Json::Value(), "S1"), 2);
    EXPECT_EQ(browser.readMessage(),
              R"({"id":1,"method":"Target.createTarget","params":{"url":"about:blank"}})");
    EXPECT_EQ(browser.readMessage(), R"({"id":2,"method":"Page.enable","sessionId":"S1"})");
}

TEST(DevToolsPipe, CallWaitsForItsOwnReplyAndKeepsEventsInOrder) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    std::thread peer([&] {
        browser.readMessage();
        // An event, a reply to another command, a second event split over two writes, then
        // the reply, packed with a third event into one write.
        browser.write(framed(R"({"method":"Page.loadEventFired","params":{"n":1}})"));
        browser.write(framed(R"({"id":99,"result":{}})"));
        browser.write(R"({"method":"Runtime.bindingCa)");
        browser.write(framed(R"(lled","params":{"n":2}})"));
        browser.write(framed(R"({"id":1,"result":{"value":7}})") +
                      framed(R"({"method":"Fetch.requestPaused","params":{"n":3}})"));
    });
    Json::Value result;
    std::string error;
    ASSERT_TRUE(pipe->call("Runtime.evaluate", Json::Value(), "", 5.0, result, error)) << error;
    peer.join();
    EXPECT_EQ(result["value"].asInt(), 7);
    pipe->poll(0.5);
    std::vector<std::string> methods;
    Json::Value event;
    while (pipe->nextEvent(event)) {
        methods.push_back(event["method"].asString());
        EXPECT_EQ(event["params"]["n"].asInt(), static_cast<int>(methods.size()));
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"Page.loadEventFired", "Runtime.bindingCalled",
                                                 "Fetch.requestPaused"}));
    Json::Value other;
    EXPECT_TRUE(pipe->takeReply(99, other));
    EXPECT_FALSE(pipe->takeReply(99, other));
}

TEST(DevToolsPipe, ErrorRepliesAndMalformedMessages) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    std::thread peer([&] {
        browser.readMessage();
        browser.write(framed("not json") + framed("[1,2]") +
                      framed(R"({"id":1,"error":{"code":-32000,"message":"No target"}})"));
    });
    Json::Value result;
    std::string error;
    EXPECT_FALSE(pipe->call("Target.attachToTarget", Json::Value(), "", 5.0, result, error));
    peer.join();
    EXPECT_EQ(error, "No target");
    EXPECT_FALSE(pipe->closed());
    Json::Value event;
    EXPECT_FALSE(pipe->nextEvent(event));
}

TEST(DevToolsPipe, APeerThatDoesNotAnswerTimesOut) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    Json::Value result;
    std::string error;
    EXPECT_FALSE(pipe->call("Page.enable", Json::Value(), "", 0.2, result, error));
    EXPECT_EQ(error, "timed out");
    EXPECT_FALSE(pipe->closed());
}

TEST(DevToolsPipe, APeerThatGoesAwayClosesThePipe) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    std::thread peer([&] {
        browser.readMessage();
        browser.write(framed(R"({"method":"Inspector.detached","params":{}})"));
        browser.closePeer();
    });
    Json::Value result;
    std::string error;
    EXPECT_FALSE(pipe->call("Page.enable", Json::Value(), "", 5.0, result, error));
    peer.join();
    EXPECT_EQ(error, "the browser closed the pipe");
    EXPECT_TRUE(pipe->closed());
    // What arrived before the end is still there; sending now fails without a signal.
    Json::Value event;
    EXPECT_TRUE(pipe->nextEvent(event));
    EXPECT_EQ(event["method"].asString(), "Inspector.detached");
    EXPECT_EQ(pipe->send("Page.enable", Json::Value()), -1);
}

TEST(DevToolsPipe, WritingToAPeerThatHasGoneRaisesNoSignal) {
    FakeBrowser browser;
    auto pipe = browser.pipe();
    browser.closePeer();
    EXPECT_EQ(pipe->send("Page.enable", Json::Value()), -1);
    EXPECT_TRUE(pipe->closed());
}

}  // namespace
