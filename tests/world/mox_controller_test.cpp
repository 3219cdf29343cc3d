// The world's controller: page callbacks registered with filters, the JSON text the page
// receives, counts, auto-delete and removal by id.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "platform/host_calls.h"
#include "render/node.h"
#include "world/mox_controller.h"

namespace {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::LoopFlag;

const char* kProject = R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 2, 0]},
  "tree": [{"name": "menu", "type": "null", "attrs": {"visible": true},
            "children": [{"name": "button", "type": "null", "attrs": {"visible": true}}]},
           {"name": "button", "type": "null", "attrs": {"visible": true}}]})";

struct MoxControllerTest : public ::testing::Test {
    void SetUp() override {
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            if (call.method == "callCallback" && !call.stringArgs.empty()) {
                urls.push_back(call.stringArgs[0]);
            }
            found = true;
            return std::string();
        });
        ASSERT_TRUE(
            AnimationBuilderManager::setJsonData("L", kProject, &controller, &parent, "ctl.json"));
    }
    void TearDown() override {
        AnimationBuilderManager::removeAllLayer();
        platform::HostCalls::setHandler({});
    }
    CallbackParam param(int id, const char* event) {
        CallbackParam p;
        p.id = id;
        p.event = event;
        return p;
    }
    void playToEnd(const char* node) {
        AnimationBuilderManager::play("L", "t", node, LoopFlag::Default, nullptr, 0.f, nullptr,
                                      1.f);
        for (int i = 0; i < 5; ++i) {
            AnimationBuilderManager::updateFrame(1.f / 60);
        }
    }
    static std::string url(int id, const std::string& json) {
        return "javascript:$.nativefn.callCallback(" + std::to_string(id) + ", " + json + ")";
    }

    MoxController controller;
    GL2::Node parent;
    std::vector<std::string> urls;
};

TEST_F(MoxControllerTest, TagEndReachesThePageOnceWithItsText) {
    CallbackParam p = param(7, "action_stop");
    p.tag = "t";
    p.count = 1;
    p.autoDelete = true;
    p.callbackParam = "x";
    controller.addCallback(p);
    playToEnd(nullptr);
    playToEnd(nullptr);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], url(7, R"({"id":7,"layer":"L","node":"","tag":"t",)"
                              R"("action":[{"actionName":"action_stop"}],"trackingId":"",)"
                              R"("param":"x" })"));
    EXPECT_EQ(controller.getCallbackCount(), 0u);
}

TEST_F(MoxControllerTest, CountsFireOnceOnTheNthMatchEveryTimeStays) {
    CallbackParam third = param(1, "action_stop");
    third.count = 3;
    third.autoDelete = true;
    controller.addCallback(third);
    controller.addCallback(param(2, "action_stop"));  // count -1
    for (int i = 0; i < 4; ++i) {
        playToEnd(nullptr);
    }
    int ones = 0, twos = 0;
    for (const std::string& u : urls) {
        ones += u.find("{\"id\":1,") != std::string::npos;
        twos += u.find("{\"id\":2,") != std::string::npos;
    }
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(twos, 4);
    EXPECT_EQ(controller.getCallbackCount(), 1u);
}

TEST_F(MoxControllerTest, NodePathWithBlanksNeedsTheAncestors) {
    CallbackParam p = param(3, "action_stop");
    p.node = "menu button";
    controller.addCallback(p);
    auto* root = AnimationBuilderManager::getAnimeData("L");
    auto* inner = root->findNodeUsingCacheEx("menu button", "");
    ASSERT_NE(inner, nullptr);
    root->play("t", root->find("button") == inner ? nullptr : root->find("button"),
               LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true, 0.f);
    root->play("t", inner, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true, 0.f);
    for (int i = 0; i < 5; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find(R"("node":"button")"), std::string::npos);
}

TEST_F(MoxControllerTest, OneIdRemovesEveryRegistration) {
    controller.addCallback(param(5, "action_stop"));
    controller.addCallback(param(5, "action_play"));
    EXPECT_EQ(controller.getCallbackCount(), 2u);
    controller.removeCallback(5);
    EXPECT_EQ(controller.getCallbackCount(), 0u);
    playToEnd(nullptr);
    EXPECT_TRUE(urls.empty());
}

}  // namespace
