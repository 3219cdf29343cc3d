// A command's round trip from the page in headless Chromium to the runtime and back: the page
// calls $.nativefn.call('testCallback{...}'), the runtime answers through a callback URL that
// runs in the page, and the next command starts when the callback has arrived. Measured per
// batch of 64 such round trips run by the page itself, beside a batch of 64 bare
// Runtime.evaluate round trips on the same DevTools pipe (the least any exchange with the page
// costs). The ratio line says how many bare round trips one command costs.
// Needs Chromium (scripts/setup.sh installs it); without it every benchmark reports an error.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/ratio_main.h"
#include "bridge/web_view_bridge.h"
#include "host/devtools/browser.h"
#include "host/moxhost/host_call_handler.h"
#include "host/moxhost/page/session.h"
#include "platform/host_calls.h"

namespace {

constexpr int kBatch = 64;

// The page: a loop of command round trips, each waiting for its callback.
constexpr const char* kPage =
    "data:text/html,<script>"
    "window.benchRun = function (count) {"
    "  return new Promise(function (done) {"
    "    var left = count;"
    "    $.nativefn.setCallback(9, function () {"
    "      if (--left === 0) { done(count); } else { next(); }"
    "    });"
    "    function next() { $.nativefn.call('testCallback{\"callback\": 9}'); }"
    "    next();"
    "  });"
    "};"
    "</script>";

struct PageFixture {
    std::string error;
    std::unique_ptr<devtools::Browser> browser;
    std::unique_ptr<moxhost::page::Session> session;
    std::mutex mutex;
    std::vector<std::string> callbacks;
    std::string profileDir;

    PageFixture() {
        platform::HostCalls::setHandler(
            moxhost::makeHostCallHandler(nullptr, [this](const std::string& url) {
                std::lock_guard<std::mutex> lock(mutex);
                callbacks.push_back(url);
            }));
        devtools::BrowserOptions options;
        char profile[] = "/tmp/mox-page-bench-XXXXXX";
        if (::mkdtemp(profile) == nullptr) {
            error = "no profile folder";
            return;
        }
        profileDir = profile;
        options.profileDir = profileDir;
        browser = devtools::Browser::launch(options, error);
        if (!browser) {
            return;
        }
        session = moxhost::page::Session::open(*browser, 320, 480, error);
        if (!session) {
            return;
        }
        session->setCommandHandler([](const std::string& text) {
            return WebViewBridge::callFromJavaScript(text.c_str());
        });
        session->setCallbackSource([this] {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::string> taken;
            taken.swap(callbacks);
            return taken;
        });
        if (!session->navigate(kPage, "the benchmark page", 30.0)) {
            error = session->message();
            session.reset();
        }
    }
};

PageFixture& fixture() {
    static PageFixture page;
    return page;
}

void BM_PageCommandRoundTrip(benchmark::State& state) {
    PageFixture& page = fixture();
    if (!page.session) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    const std::string expression = "benchRun(" + std::to_string(kBatch) + ")";
    for (auto _ : state) {
        Json::Value value;
        std::string error;
        if (!page.session->evaluate(expression, value, error) || value.asInt() != kBatch) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PageCommandRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareEvaluateRoundTrip(benchmark::State& state) {
    PageFixture& page = fixture();
    if (!page.session) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    Json::Value params(Json::objectValue);
    params["expression"] = "0";
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            Json::Value result;
            std::string error;
            if (!page.browser->pipe().call("Runtime.evaluate", params, page.session->sessionId(),
                                           30.0, result, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareEvaluateRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = mox::bench::runWithRatios(
        argc, argv,
        {{"page command round trip (page -> runtime -> callback in the page) / bare "
          "Runtime.evaluate round trip",
          "BM_PageCommandRoundTrip/real_time", "BM_BareEvaluateRoundTrip/real_time"}});
    fixture().session.reset();
    fixture().browser.reset();
    if (!fixture().profileDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(fixture().profileDir, ec);
    }
    platform::HostCalls::setHandler({});
    return status;
}
