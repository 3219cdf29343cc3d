// The headless browser as devtools::Browser starts it, with nothing of the page's request
// checks in between: its own network fences keep it on 127.0.0.1 (host names do not resolve,
// other addresses fail at the dead proxy), while pages that need no network still load; and a
// browser that is not there is reported.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/devtools/browser.h"

namespace {

class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char profile[] = "/tmp/mox-browser-test-XXXXXX";
        ASSERT_NE(::mkdtemp(profile), nullptr);
        profile_ = profile;
    }
    void TearDown() override {
        browser_.reset();
        std::error_code ec;
        std::filesystem::remove_all(profile_, ec);
    }

    // Opens a page target and attaches to it; the session id.
    std::string openPage() {
        devtools::BrowserOptions options;
        options.profileDir = profile_;
        std::string error;
        browser_ = devtools::Browser::launch(options, error);
        EXPECT_NE(browser_, nullptr) << error;
        if (!browser_) {
            return "";
        }
        Json::Value params(Json::objectValue);
        params["url"] = "about:blank";
        Json::Value result;
        EXPECT_TRUE(browser_->pipe().call("Target.createTarget", params, "", 30, result, error))
            << error;
        params = Json::Value(Json::objectValue);
        params["targetId"] = result["targetId"];
        params["flatten"] = true;
        EXPECT_TRUE(browser_->pipe().call("Target.attachToTarget", params, "", 30, result, error))
            << error;
        return result["sessionId"].asString();
    }

    // The browser's error text for loading url ("" when it loaded).
    std::string navigate(const std::string& session, const std::string& url) {
        Json::Value params(Json::objectValue);
        params["url"] = url;
        Json::Value result;
        std::string error;
        EXPECT_TRUE(browser_->pipe().call("Page.navigate", params, session, 30, result, error))
            << error;
        return result["errorText"].asString();
    }

    std::string profile_;
    std::unique_ptr<devtools::Browser> browser_;
};

TEST_F(BrowserTest, ReachesNothingButLoopback) {
    const std::string session = openPage();
    ASSERT_FALSE(session.empty());
    for (const char* url : {"http://example.com/", "https://example.com/", "http://192.0.2.1/",
                            "http://8.8.8.8:8080/", "http://[2001:db8::1]/"}) {
        const std::string error = navigate(session, url);
        EXPECT_NE(error, "") << url << " was loaded";
        EXPECT_TRUE(error.find("NAME_NOT_RESOLVED") != std::string::npos ||
                    error.find("PROXY") != std::string::npos)
            << url << ": " << error;
    }
    EXPECT_EQ(navigate(session, "data:text/html,<p>here</p>"), "");
    EXPECT_TRUE(browser_->running());
}

TEST_F(BrowserTest, AMissingBrowserIsReported) {
    devtools::BrowserOptions options;
    options.profileDir = profile_;
    options.executable = profile_ + "/no-such-browser";
    std::string error;
    EXPECT_EQ(devtools::Browser::launch(options, error), nullptr);
    EXPECT_NE(error.find("no Chromium found"), std::string::npos) << error;
}

}  // namespace
