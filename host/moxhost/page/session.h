#pragma once
// The game's page in the browser, seen through one DevTools session: the page target is
// opened at the host's surface size with touch input, the bridge script is injected before
// any page script runs, every request the page makes is checked (only 127.0.0.1 may be
// reached), and the page's command calls, load, HTTP status, script errors and the browser's
// end are collected as they arrive.
//
// Threads: the host's GL thread, like everything of moxhost.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "host/devtools/browser.h"
#include "platform/image.h"

namespace moxhost::page {

// Why a page run cannot go on; each kind has its own exit status in moxhost page.
enum class Failure { None, Browser, Load, Script };

// Runs one command text the page handed over and gives its synchronous reply.
using CommandHandler = std::function<std::string(const std::string& command)>;
// Takes the callback URLs the runtime sent since it was last asked, oldest first.
using CallbackSource = std::function<std::vector<std::string>()>;

class Session {
  public:
    // Opens the page target on browser (which outlives the session) at width × height CSS
    // pixels (one CSS pixel a view pixel). nullptr with error set when the browser does not
    // answer as expected.
    static std::unique_ptr<Session> open(devtools::Browser& browser, int width, int height,
                                         std::string& error);

    // Where the page's command calls go; each reply is handed back to the page's promise.
    void setCommandHandler(CommandHandler handler) { handler_ = std::move(handler); }
    // Where the runtime's callback URLs come from; they are run in the page as they are taken
    // (after the reply of the command that caused them).
    void setCallbackSource(CallbackSource source) { callbacks_ = std::move(source); }

    // Loads url and waits, for at most timeoutSeconds, until its load event. False with
    // failure() and message() set when the browser cannot load it, the document's HTTP status
    // is 400 or more, a script error ends it or the browser goes away.
    // name is how messages call the page (the URL the user gave, not the proxy's).
    bool navigate(const std::string& url, const std::string& name, double timeoutSeconds);
    // Takes what the browser sent within timeoutSeconds and handles it. False once the run
    // cannot go on (see failure()).
    bool pump(double timeoutSeconds);
    // Evaluates a script expression in the page and gives its value (promises awaited) as
    // JSON; undefined gives null. False with error set for an exception (its text and line)
    // or a dead browser.
    bool evaluate(const std::string& expression, Json::Value& value, std::string& error);
    // The page as it is now, width × height RGBA pixels.
    bool screenshot(platform::RgbaImage& image, std::string& error);
    // Delivers the runtime's pending callbacks and waits until everything delivered has run
    // and every command it caused has been answered, then once more until the page is quiet
    // (its promise reactions ran). With nothing pending it returns at once, unless force asks
    // for the round trip anyway (after input, whose handlers' calls may still be on the way).
    // False once the run cannot go on.
    bool settle(bool force = false);
    // A touch to the page: type is "touchStart", "touchMove", "touchEnd" or "touchCancel", at
    // x, y CSS pixels, finger id.
    bool touch(const std::string& type, int id, float x, float y, std::string& error);

    // Requests the page made that were refused because they would leave 127.0.0.1.
    const std::vector<std::string>& blockedRequests() const { return blocked_; }

    // The page's DevTools session, for commands sent on the browser's pipe directly.
    const std::string& sessionId() const { return sessionId_; }

    Failure failure() const { return failure_; }
    const std::string& message() const { return message_; }

    // Real time allowed for one answer of the browser.
    static constexpr double kAnswerSeconds = 30.0;

  private:
    Session(devtools::Browser& browser, std::string sessionId)
        : browser_(browser), sessionId_(std::move(sessionId)) {}
    bool call(const std::string& method, const Json::Value& params, Json::Value& result,
              std::string& error);
    // Reads and handles what arrived within timeoutSeconds: events, replies to posted
    // scripts, and the commands they caused.
    bool step(double timeoutSeconds);
    void post(const std::string& expression);
    // Runs a callback URL's script (the text after "javascript:") in the page, not waiting.
    void deliver(const std::string& url);
    void deliverCallbacks();
    void handleEvents();
    void collectPosted();
    void runCommands();
    void handle(const Json::Value& event);
    void allowOrBlock(const Json::Value& params);
    void fail(Failure failure, const std::string& message);
    bool checkBrowser();

    devtools::Browser& browser_;
    std::string sessionId_;
    CommandHandler handler_;
    CallbackSource callbacks_;
    std::vector<std::pair<int, std::string>> commands_;  // sequence, text
    std::set<int> posted_;
    std::vector<std::string> blocked_;
    std::string mainFrame_;
    int documentStatus_ = 0;
    bool loaded_ = false;
    Failure failure_ = Failure::None;
    std::string message_;
};

// True when url is an http or https URL whose host is exactly 127.0.0.1, or a data:, blob: or
// about: URL, which need no network.
bool isLoopbackUrl(const std::string& url);

}  // namespace moxhost::page
