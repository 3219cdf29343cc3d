#pragma once
// Driving the runtime as the host does, for tests that link the bridge: frames through the
// host's render entry under the manual clock, and animation command streams as the page sends
// them. GL thread (the test's thread) only.

#include <string>

#include "bridge/host_entry.h"
#include "bridge/web_view_bridge.h"
#include "platform/clock.h"
#include "platform/gl_context.h"

namespace moxtest {

// count host frames: each steps the manual host clock by 1/60 s, binds the context's target
// and renders one frame through the host's render entry. Nothing is read back.
inline void renderHostFrames(platform::HeadlessGlContext& context, int count) {
    for (int i = 0; i < count; ++i) {
        platform::HostClock::advance(1.0 / 60.0);
        context.bindTarget();
        HostEntry::renderFrame();
    }
}

// Sends "processAnimation" with stream (the JSON text of the steps' array) as the page does and
// returns the synchronous reply.
inline std::string runAnimationStream(const std::string& stream) {
    return WebViewBridge::callFromJavaScript(
        ("processAnimation{\"stream\": " + stream + "}").c_str());
}

}  // namespace moxtest
