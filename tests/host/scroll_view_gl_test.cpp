// A scroll view built by the page and flicked with moxhost's touch lines, run by the script
// runner on the real runtime: frames during the inertia, after a free drag sprang back into its
// area and after the page scrolled the view to a point, against golden frames; and the touch
// callbacks the page receives (a drag that swallows its touch sends no touch-ended).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "host/moxhost/mox_runtime.h"
#include "host/moxhost/runner.h"
#include "host/moxhost/script.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/image.h"
#include "tests/support/callback_urls.h"
#include "tests/support/golden.h"

namespace {

const std::string kContent = std::string(MOX_SOURCE_DIR) + "/tests/host/scroll";

TEST(ScrollViewPage, FlickSpringBackAndCentre) {
    std::ifstream file(kContent + "/scroll.txt");
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<moxhost::ScriptStep> steps;
    moxhost::ScriptError error;
    ASSERT_TRUE(moxhost::parseScript(text.str(), steps, error)) << error.message;

    std::vector<std::string> urls;
    moxtest::recordCallbackUrls(urls);
    stage::FileUtils::instance().setResourceRoot(kContent);
    platform::HostClock::setManual(true);
    platform::HostClock::reset();
    auto gl = platform::HeadlessGlContext::create(640, 960);
    ASSERT_NE(gl, nullptr);
    const std::string out = moxtest::testOutputDir() + "/frames";
    {
        moxhost::MoxRuntime runtime;
        moxhost::ScriptRunner runner(*gl, runtime, out);
        runner.start();
        ASSERT_TRUE(runner.run(steps, error)) << "line " << error.line << ": " << error.message;
    }
    platform::HostCalls::setHandler({});

    // inertia: four frames after the finger left, still gliding to the left; settled: at the
    // end of the content; sprung: the ball back at the right edge of its area with the view
    // under it unmoved; centred: content point (200, 100) in the middle of the viewport.
    for (const char* name : {"inertia", "settled", "sprung", "centred"}) {
        SCOPED_TRACE(name);
        platform::RgbaImage frame;
        ASSERT_TRUE(platform::readPngFile(out + "/" + name + ".png", frame));
        EXPECT_TRUE(moxtest::matchesGolden(
            frame, moxtest::goldenPath("host", std::string("scroll_") + name + ".png")));
    }

    // The flick on the view ends and clicks; the ball's drag swallows its end, its click stays.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_NE(urls[0].find(R"("node":"content")"), std::string::npos);
    EXPECT_NE(urls[0].find("action_touch_ended"), std::string::npos);
    EXPECT_NE(urls[1].find(R"("node":"content")"), std::string::npos);
    EXPECT_NE(urls[1].find("action_touch_click"), std::string::npos);
    EXPECT_NE(urls[2].find(R"("node":"ball")"), std::string::npos);
    EXPECT_NE(urls[2].find("action_touch_click"), std::string::npos);
}

}  // namespace
