/*
 * Drives one browser page over the DevTools pipe from a single thread, without blocking on any one
 * message. Requests go out through call(), which waits for its answer, or post(), which only
 * remembers the id. Both rely on step(), which reads the pipe, handles events, retires answered
 * posts, runs queued page commands and posts the runtime's callbacks. settle() repeats this until
 * nothing is queued or posted, so input, evaluation and loading end with it. The first failure is
 * stored and stays, and from then on step() returns false.
 */
#include "host/moxhost/page/session.h"

#include <algorithm>
#include <cstdio>

#include "host/moxhost/page/bridge_script.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace moxhost::page {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "message (url:line:column)" of a DevTools exception record.
std::string describeException(const Json::Value& details) {
    // Prefers the exception object's description; a thrown value without one, such as a plain
    // string, leaves only the record's text.
    std::string text = details["exception"]["description"].isString()
                           ? details["exception"]["description"].asString()
                           : details["text"].asString();
    // The description holds the stack after the first line.
    if (const size_t newline = text.find('\n'); newline != std::string::npos) {
        text.resize(newline);
    }
    const std::string url = details["url"].asString();
    // DevTools counts lines and columns from 0: lineNumber 4 and columnNumber 9 are shown as 5:10.
    text += " (" + (url.empty() ? std::string("page") : url) + ":" +
            std::to_string(details["lineNumber"].asInt() + 1) + ":" +
            std::to_string(details["columnNumber"].asInt() + 1) + ")";
    return text;
}

// Gathers six bits per character and emits a byte once eight are held. In "TWFu", T is 19 and W is
// 22, so bits is 1238 with count 12; shifted right by the remaining 4 it gives 77, the byte M.
// Used high bits fall off the unsigned word. A character outside the alphabet, line breaks
// included, fails the whole text.
bool decodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>((bits >> count) & 0xff));
        }
    }
    return true;
}

}  // namespace

bool isLoopbackUrl(const std::string& url) {
    // Schemes may be written in any case, so the tests below work on lower-case text.
    const std::string text = lower(url);
    for (const char* local : {"data:", "blob:", "about:"}) {
        if (text.rfind(local, 0) == 0) {
            return true;
        }
    }
    size_t start;
    if (text.rfind("http://", 0) == 0) {
        start = 7;
    } else if (text.rfind("https://", 0) == 0) {
        start = 8;
    } else {
        return false;
    }
    // Browsers take a backslash as a slash in http URLs, so it ends the authority too; without a
    // terminator the end of the text does.
    const size_t end = std::min(text.find_first_of("/?#\\", start), text.size());
    std::string authority = text.substr(start, end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    const size_t colon = authority.find(':');
    return authority.substr(0, colon) == "127.0.0.1";
}

// Opens a blank target, attaches to it and applies the whole setup before the caller can navigate,
// so that the settings already hold for the game's document. If a step is refused, nullptr is
// returned and the half-prepared session is destroyed.
std::unique_ptr<Session> Session::open(devtools::Browser& browser, int width, int height,
                                       std::string& error) {
    devtools::Pipe& pipe = browser.pipe();
    Json::Value result;
    Json::Value params(Json::objectValue);
    params["url"] = "about:blank";
    if (!pipe.call("Target.createTarget", params, {}, kAnswerSeconds, result, error)) {
        error = "the browser cannot open a page: " + error;
        return nullptr;
    }
    params = Json::Value(Json::objectValue);
    params["targetId"] = result["targetId"];
    // With flatten, the page's messages travel on the same pipe, marked with the session id that
    // handle() compares.
    params["flatten"] = true;
    if (!pipe.call("Target.attachToTarget", params, {}, kAnswerSeconds, result, error)) {
        error = "the browser cannot attach to its page: " + error;
        return nullptr;
    }
    std::unique_ptr<Session> session(new Session(browser, result["sessionId"].asString()));
    // The main frame's id is its target's id.
    session->mainFrame_ = params["targetId"].asString();

    Json::Value metrics(Json::objectValue);
    metrics["width"] = width;
    metrics["height"] = height;
    metrics["deviceScaleFactor"] = 1;
    metrics["mobile"] = false;
    Json::Value touch(Json::objectValue);
    touch["enabled"] = true;
    touch["maxTouchPoints"] = 1;
    Json::Value binding(Json::objectValue);
    binding["name"] = kCommandBinding;
    Json::Value script(Json::objectValue);
    script["source"] = bridgeScript();
    // Every request of the page stops here first, so that none leaves 127.0.0.1 unchecked.
    Json::Value fetch(Json::objectValue);
    Json::Value pattern(Json::objectValue);
    pattern["urlPattern"] = "*";
    fetch["patterns"].append(pattern);
    // handle() depends on these domains: Page brings the load event, Runtime the exceptions,
    // console output and binding calls, Network the document's status and Fetch the paused
    // requests.
    const std::pair<const char*, Json::Value> setup[] = {
        {"Page.enable", Json::Value()},
        {"Runtime.enable", Json::Value()},
        {"Network.enable", Json::Value()},
        {"Fetch.enable", fetch},
        {"Emulation.setDeviceMetricsOverride", metrics},
        {"Emulation.setTouchEmulationEnabled", touch},
        {"Runtime.addBinding", binding},
        {"Page.addScriptToEvaluateOnNewDocument", script},
    };
    for (const auto& [method, arguments] : setup) {
        if (!session->call(method, arguments, result, error)) {
            error = std::string("the browser refused ") + method + ": " + error;
            return nullptr;
        }
    }
    return session;
}

void Session::fail(Failure failure, const std::string& message) {
    // The first failure wins, so that its consequences, such as a later timeout, do not hide the
    // cause. Nothing in the session resets it.
    if (failure_ == Failure::None) {
        failure_ = failure;
        message_ = message;
    }
}

bool Session::checkBrowser() {
    // Either a closed pipe or an ended process counts as the browser's end.
    if (failure_ == Failure::None && (browser_.pipe().closed() || !browser_.running())) {
        const std::string how = browser_.exitDescription();
        fail(Failure::Browser,
             "the browser exited" + (how.empty() ? std::string() : " (" + how + ")"));
    }
    return failure_ == Failure::None;
}

// Answers are sent without waiting, since this can run inside the wait of call(). A refused
// request fails for the page only: the run goes on and the URL is kept for blockedRequests().
void Session::allowOrBlock(const Json::Value& params) {
    const std::string url = params["request"]["url"].asString();
    Json::Value answer(Json::objectValue);
    answer["requestId"] = params["requestId"];
    if (isLoopbackUrl(url)) {
        browser_.pipe().send("Fetch.continueRequest", answer, sessionId_);
        return;
    }
    answer["errorReason"] = "BlockedByClient";
    browser_.pipe().send("Fetch.failRequest", answer, sessionId_);
    blocked_.push_back(url);
    std::fprintf(stderr, "moxhost page: blocked a request that would leave 127.0.0.1: %s\n",
                 url.c_str());
}

void Session::handle(const Json::Value& event) {
    const std::string method = event["method"].asString();
    const Json::Value& params = event["params"];
    // A detach notice names the session in its params rather than as its sender, so it is looked
    // for among the foreign events; the others are dropped.
    if (event["sessionId"].asString() != sessionId_) {
        if (method == "Target.detachedFromTarget" && params["sessionId"].asString() == sessionId_) {
            fail(Failure::Browser, "the browser closed the page");
        }
        return;
    }
    if (method == "Fetch.requestPaused") {
        allowOrBlock(params);
    } else if (method == "Runtime.bindingCalled") {
        if (params["name"].asString() != kCommandBinding) {
            return;
        }
        Json::Value call;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        const std::string payload = params["payload"].asString();
        // A payload that is not JSON with an integer sequence and a string command is dropped, as
        // there would be no sequence to reply to.
        if (reader->parse(payload.data(), payload.data() + payload.size(), &call, nullptr) &&
            call["sequence"].isInt() && call["command"].isString()) {
            // Only queued here; runCommands() runs it once the waiting events have been handled.
            commands_.emplace_back(call["sequence"].asInt(), call["command"].asString());
        }
    } else if (method == "Runtime.exceptionThrown") {
        fail(Failure::Script,
             "script error in the page: " + describeException(params["exceptionDetails"]));
    } else if (method == "Network.responseReceived") {
        // Frames inside the page load documents too, but only the main frame's status may end
        // navigate().
        if (params["type"].asString() == "Document" && params["frameId"].asString() == mainFrame_) {
            documentStatus_ = params["response"]["status"].asInt();
        }
    } else if (method == "Page.loadEventFired") {
        loaded_ = true;
    } else if (method == "Inspector.targetCrashed") {
        fail(Failure::Browser, "the page's renderer crashed");
    } else if (method == "Runtime.consoleAPICalled") {
        std::string line;
        for (const Json::Value& arg : params["args"]) {
            line += line.empty() ? "" : " ";
            // Strings are printed bare and other values as JSON; an object that came without its
            // value is shown by its description, or failing that by its type.
            line += arg["value"].isString()         ? arg["value"].asString()
                    : arg.isMember("value")         ? arg["value"].toStyledString()
                    : arg["description"].isString() ? arg["description"].asString()
                                                    : arg["type"].asString();
        }
        // toStyledString() ends its text with a newline, which would leave a blank line in the
        // output.
        while (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        std::fprintf(stderr, "page console.%s: %s\n", params["type"].asString().c_str(),
                     line.c_str());
    }
}

void Session::handleEvents() {
    Json::Value event;
    while (browser_.pipe().nextEvent(event)) {
        handle(event);
    }
}

void Session::collectPosted() {
    Json::Value reply;
    for (auto it = posted_.begin(); it != posted_.end();) {
        // Not answered yet: the id stays in the set, which keeps settle() waiting.
        if (!browser_.pipe().takeReply(*it, reply)) {
            ++it;
            continue;
        }
        // A script that threw is answered too, with the exception inside the result. Nobody waits
        // for a posted script, so the exception becomes the run's failure.
        const Json::Value& details = reply["result"]["exceptionDetails"];
        if (details.isObject()) {
            fail(Failure::Script, "script error in the page: " + describeException(details));
        }
        it = posted_.erase(it);
    }
}

void Session::runCommands() {
    // Taken out first: a reply may cause more commands, which come in a later round.
    std::vector<std::pair<int, std::string>> commands;
    commands.swap(commands_);
    for (const auto& [sequence, text] : commands) {
        // Without a handler the page's call is still answered, with an empty reply.
        const std::string reply = handler_ ? handler_(text) : std::string();
        // The reply is posted before the callbacks its command caused, so the page receives them
        // in that order.
        post(replyExpression(sequence, reply));
        deliverCallbacks();
    }
}

void Session::deliverCallbacks() {
    if (!callbacks_) {
        return;
    }
    for (const std::string& url : callbacks_()) {
        deliver(url);
    }
}

bool Session::step(double timeoutSeconds) {
    // The order below matters: events fill commands_, which runCommands() then empties, and
    // callbacks raised outside a command go last. What has arrived is handled even when the pipe
    // has closed, so a script error received just before the end is recorded as the cause.
    const bool open = browser_.pipe().poll(timeoutSeconds);
    handleEvents();
    collectPosted();
    runCommands();
    deliverCallbacks();
    if (!open) {
        checkBrowser();
    }
    return failure_ == Failure::None;
}

bool Session::pump(double timeoutSeconds) {
    // step() looks at the browser only when the pipe has closed; this also notices a process that
    // ended while the pipe still seems open.
    return step(timeoutSeconds) && checkBrowser();
}

bool Session::call(const std::string& method, const Json::Value& params, Json::Value& result,
                   std::string& error) {
    const int id = browser_.pipe().send(method, params, sessionId_);
    if (id < 0) {
        checkBrowser();
        error = "the browser closed the pipe";
        return false;
    }
    const double deadline = platform::HostClock::realNow() + kAnswerSeconds;
    Json::Value reply;
    // Events are handled while waiting: the answer may wait for a request to be let through.
    while (!browser_.pipe().takeReply(id, reply)) {
        // A script or load failure does not stop the wait, because the browser can still answer;
        // only its own end does.
        if (!step(0.05) && failure_ == Failure::Browser) {
            error = message_;
            return false;
        }
        if (platform::HostClock::realNow() > deadline) {
            error = "no answer to " + method + " within " +
                    std::to_string(static_cast<int>(kAnswerSeconds)) + " s";
            return false;
        }
    }
    if (reply.isMember("error")) {
        error = reply["error"]["message"].asString();
        return false;
    }
    result = reply["result"];
    return true;
}

void Session::post(const std::string& expression) {
    Json::Value params(Json::objectValue);
    params["expression"] = expression;
    const int id = browser_.pipe().send("Runtime.evaluate", params, sessionId_);
    // The id lets collectPosted() find the answer later. A failed send leaves no id, so settle()
    // does not wait for it.
    if (id >= 0) {
        posted_.insert(id);
    }
}

void Session::deliver(const std::string& url) {
    constexpr std::string_view scheme = "javascript:";
    // For example "javascript:go(1)" posts "go(1)"; text without the prefix is posted unchanged.
    post(url.rfind(scheme, 0) == 0 ? url.substr(scheme.size()) : url);
}

bool Session::settle(bool force) {
    // A page that answers every callback with another command could go on for ever; after
    // this many rounds the host goes on with its script.
    constexpr int kMaxRounds = 1000;
    // One deadline is set for all rounds together; it does not start afresh with each.
    const double deadline = platform::HostClock::realNow() + kAnswerSeconds;
    // This step already takes and posts the runtime's callbacks, so the test below sees them as
    // pending work.
    if (!step(0)) {
        return false;
    }
    if (!force && posted_.empty() && commands_.empty()) {
        return true;
    }
    for (int round = 0; round < kMaxRounds; ++round) {
        while (!posted_.empty() || !commands_.empty()) {
            if (!step(0.05)) {
                return false;
            }
            if (platform::HostClock::realNow() > deadline) {
                fail(Failure::Browser, "the page did not answer within " +
                                           std::to_string(static_cast<int>(kAnswerSeconds)) + " s");
                return false;
            }
        }
        // One more round trip: the page's promise reactions to what it was given run first.
        Json::Value ignored;
        std::string error;
        Json::Value params(Json::objectValue);
        params["expression"] = "0";
        // call() handles events while it waits, so commands that the reactions send are picked up
        // during this trip.
        if (!call("Runtime.evaluate", params, ignored, error)) {
            fail(Failure::Browser, error);
            return false;
        }
        step(0);
        // Commands run during the round trip have posted replies of their own; these need another
        // round.
        if (commands_.empty() && posted_.empty()) {
            return failure_ == Failure::None;
        }
    }
    return failure_ == Failure::None;
}

bool Session::navigate(const std::string& url, const std::string& name, double timeoutSeconds) {
    Json::Value params(Json::objectValue);
    params["url"] = url;
    Json::Value result;
    std::string error;
    // Reset before the call, because load and status events can already be handled while it waits.
    loaded_ = false;
    documentStatus_ = 0;
    if (!call("Page.navigate", params, result, error)) {
        fail(failure_ == Failure::None ? Failure::Load : failure_,
             "the page " + name + " cannot be loaded: " + error);
        return false;
    }
    // A navigation can be answered without a protocol error and still have failed, for example on
    // a refused connection; errorText then tells why.
    if (result["errorText"].isString() && !result["errorText"].asString().empty()) {
        fail(Failure::Load,
             "the page " + name + " cannot be loaded: " + result["errorText"].asString());
        return false;
    }
    const double deadline = platform::HostClock::realNow() + timeoutSeconds;
    // An error status ends the wait: the error page's load is of no interest.
    while (!loaded_ && documentStatus_ < 400) {
        // This is also false after a script error, so one thrown during loading ends the wait.
        if (!pump(0.05)) {
            return false;
        }
        if (platform::HostClock::realNow() > deadline) {
            fail(Failure::Load, "the page " + name + " did not finish loading within " +
                                    std::to_string(static_cast<int>(timeoutSeconds)) + " s");
            return false;
        }
    }
    if (documentStatus_ >= 400) {
        fail(Failure::Load, "the page failed to load: HTTP " + std::to_string(documentStatus_) +
                                " through the proxy (" + name + ")");
        return false;
    }
    // Load handlers may have made command calls that are still on the way, hence the forced round
    // trip.
    return settle(true);
}

bool Session::evaluate(const std::string& expression, Json::Value& value, std::string& error) {
    Json::Value params(Json::objectValue);
    params["expression"] = expression;
    // returnByValue asks for the value itself instead of a reference to an object in the page, and
    // awaitPromise for what a promise resolves to.
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    Json::Value result;
    if (!call("Runtime.evaluate", params, result, error)) {
        return false;
    }
    // Here the exception goes to the caller through error and leaves failure_ alone, unlike one
    // from a posted script.
    if (result["exceptionDetails"].isObject()) {
        error = describeException(result["exceptionDetails"]);
        return false;
    }
    value = result["result"]["value"];
    // If settling fails, value is already set and error is left as it was; the reason is in
    // message().
    return settle(true);
}

bool Session::screenshot(platform::RgbaImage& image, std::string& error) {
    Json::Value params(Json::objectValue);
    params["format"] = "png";
    Json::Value result;
    if (!call("Page.captureScreenshot", params, result, error)) {
        return false;
    }
    std::vector<uint8_t> png;
    if (!decodeBase64(result["data"].asString(), png) ||
        !platform::decodePng(png.data(), png.size(), image)) {
        error = "the browser's screenshot is not a PNG";
        return false;
    }
    return true;
}

bool Session::touch(const std::string& type, int id, float x, float y, std::string& error) {
    Json::Value params(Json::objectValue);
    params["type"] = type;
    params["touchPoints"] = Json::Value(Json::arrayValue);
    // DevTools wants an empty point list for touchEnd and touchCancel, so id, x and y go unused
    // for those.
    if (type == "touchStart" || type == "touchMove") {
        Json::Value point(Json::objectValue);
        point["x"] = x;
        point["y"] = y;
        point["id"] = id;
        params["touchPoints"].append(point);
    }
    Json::Value result;
    if (!call("Input.dispatchTouchEvent", params, result, error)) {
        return false;
    }
    return settle(true);
}

}  // namespace moxhost::page
