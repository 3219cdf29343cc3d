#pragma once
// The page's audio commands against the sound engine's loopback output: command texts go in
// through the dispatcher, callback URLs and host calls are recorded, and the audio state
// starts empty in every case.

#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "bridge/web_view_bridge.h"
#include "platform/host_calls.h"
#include "tests/support/sound_fixture.h"

namespace moxtest {

class AudioFixture : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Audio::resetAudioState();
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            if (call.method == "callCallback" && !call.stringArgs.empty()) {
                urls.push_back(call.stringArgs[0]);
            } else {
                hostCalls.push_back(call.className + "." + call.method + call.signature);
            }
            found = true;
            return std::string();
        });
    }
    void TearDown() override {
        platform::HostCalls::setHandler({});
        Audio::resetAudioState();
        SoundFixture::TearDown();
    }

    void send(const std::string& text) { WebViewBridge::callFromJavaScript(text.c_str()); }
    static std::string url(int id, const std::string& json) {
        return "javascript:$.nativefn.callCallback(" + std::to_string(id) + ", " + json + ")";
    }
    // Music "bgm_ogg/<name>.ogg" and effect "se_ogg/<name>.ogg" of one tone under the
    // resource root.
    void music(const std::string& name, double hz, double seconds = 2.0) {
        tones("bgm_ogg/" + name + ".ogg", {{seconds, hz, hz, 0.5}});
    }
    void effect(const std::string& name, double hz, double seconds = 1.0) {
        tones("se_ogg/" + name + ".ogg", {{seconds, hz, hz, 0.5}}, 1);
    }

    std::vector<std::string> urls;
    std::vector<std::string> hostCalls;
};

}  // namespace moxtest
