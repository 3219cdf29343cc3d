// The base controller: built-in reports become custom actions dispatched to the callbacks
// registered under their names, with removals and additions during a dispatch deferred; the
// action record's JSON text.

#include <gtest/gtest.h>

#include <json/value.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "audio/audio_manager.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::ActionParameterBase;
using AnimationBuilder::AnimationBuilderController;
using mox_test::Layer;

struct Log {
    std::vector<std::string> calls;
    int released = 0;
};

class LoggingCallback : public AnimationBuilderController::CallbackBase {
  public:
    LoggingCallback(int id, Log& log, bool autoDelete = false)
        : CallbackBase(id, autoDelete), log_(log) {}
    void callback(int id, ActionParameterBase& parameter) override {
        log_.calls.push_back(std::to_string(id) + ":" + parameter.GetActionName() + ":" +
                             (parameter.GetTagName() != nullptr ? parameter.GetTagName() : ""));
        if (onCall) {
            onCall();
        }
    }
    void release() override {
        ++log_.released;
        delete this;
    }
    std::function<void()> onCall;

  private:
    Log& log_;
};

const char* kProject = R"({"ver": 1.0, "tag": {"t": [0, 10, 0]},
  "tree": [{"name": "a", "type": "null", "attrs": {"visible": true}}]})";

TEST(Controller, ReportsReachTheCallbacksOfTheirName) {
    AnimationBuilderController controller;
    Layer layer(kProject, nullptr);
    Log log;
    controller.addCallback("action_play", new LoggingCallback(1, log));
    controller.addCallback("action_stop", new LoggingCallback(2, log));
    controller.addCallback("action_stop", new LoggingCallback(3, log, true));

    controller.action_play("t", layer.node("a"), false);
    controller.action_stop("t", layer.node("a"));
    controller.action_stop("t", layer.node("a"));
    std::vector<std::string> calls = log.calls;
    std::sort(calls.begin() + 1, calls.begin() + 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:action_play:t", "2:action_stop:t",
                                               "3:action_stop:t", "2:action_stop:t"}));
    // The auto-delete callback was called once and released.
    EXPECT_EQ(log.released, 1);

    // A node outside any layer reports nothing.
    AnimationBuilder::AnimationBuilderNode detached(nullptr, nullptr);
    controller.action_play("t", &detached, false);
    EXPECT_EQ(log.calls.size(), 4u);
}

TEST(Controller, RegistryChangesDuringADispatchWaitForItsEnd) {
    AnimationBuilderController controller;
    Layer layer(kProject, nullptr);
    Log log;
    auto* self = new LoggingCallback(1, log);
    auto* other = new LoggingCallback(2, log);
    self->onCall = [&] {
        controller.removeCallback(*self);
        controller.removeCallback(*other);
        controller.addCallback("action_create", new LoggingCallback(3, log));
    };
    other->onCall = self->onCall;
    controller.addCallback("action_create", self);
    controller.addCallback("action_create", other);
    controller.action_create(layer.node("a"));
    // Whichever of the two ran first removed both: the other was not called; the addition
    // waited; both removed callbacks were released when the dispatch ended.
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.released, 1 + 1);
    controller.action_create(layer.node("a"));
    EXPECT_EQ(log.calls.back(), "3:action_create:");
}

TEST(Controller, ActionRecordText) {
    AnimationBuilder::ActionData stop("action_stop");
    EXPECT_STREQ(stop.getJsonString(), R"([{"actionName":"action_stop"}])");
    AnimationBuilder::ActionData empty;
    EXPECT_STREQ(empty.getJsonString(), "[]");
    Json::Value json;
    json["actionName"] = "x";
    json["frame"] = 3;
    AnimationBuilder::ActionData::ParameterMap map;
    AnimationBuilder::ActionData data;
    data.set("x", &json, map);
    EXPECT_STREQ(data.getJsonString(), R"({"actionName":"x","frame":3})");
}

// A timeline sound of a visible node is queued for the end of the frame; a hidden node's is
// not.
TEST(Controller, TimelineSoundsAreQueuedForVisibleNodes) {
    for (const bool visible : {true, false}) {
        Audio::AudioManager::playEffectRequest();  // starts from an empty queue
        AnimationBuilderController controller;
        Layer layer(std::string(R"({"ver": 1.0, "tree": [{"name": "a", "type": "null",
            "attrs": {"visible": )") +
                    (visible ? "true" : "false") + "}}]}");
        controller.action_sound(layer.node("a"), "se_hit", false, 0.5f);
        EXPECT_EQ(Audio::AudioManager::pendingEffectRequests().count("se_hit"), visible ? 1u : 0u);
        Audio::AudioManager::playEffectRequest();
    }
}

}  // namespace
