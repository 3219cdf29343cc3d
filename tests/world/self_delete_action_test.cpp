// Timeline actions that delete the node that raised them (or its parent) while more actions
// are due in the same frame update: nothing more is raised for what is gone, and the rest of
// the pass goes on. Run under AddressSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "platform/host_calls.h"
#include "render/node.h"
#include "tests/support/callback_urls.h"
#include "world/mox_controller.h"

namespace {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::LoopFlag;

// "gone": a page action, deleteNode, then setVisible and the page action again, all on
// frame 1 (in whichever order a frame's actions come, one action comes after the delete).
// "later": deleteNode on frame 41, setVisible on frame 42, a page action on frame 43 (one
// catch-up of several frames passes them all).
// "parent": deleteNode of the acting node's parent on frame 11, the page action before and
// after it.
// "sibling": deleteNode of "other" on frame 21, then the page action.
// "loop": a looping tag whose page action is on frame 30 and deleteNode on frame 31.
// "idle": frames without actions.
const char* kProject = R"json({"ver": 0.04, "fps": 60,
  "tag": {"gone": [0, 3, 0], "later": [40, 45, 0], "parent": [10, 13, 0],
          "sibling": [20, 23, 0], "loop": [30, 32, 0], "idle": [60, 63, 0]},
  "tree": [{"name": "box", "type": "null", "attrs": {"visible": false}},
           {"name": "group", "type": "null", "attrs": {"visible": true},
            "children": [{"name": "kid", "type": "null", "attrs": {"visible": false}}]},
           {"name": "other", "type": "null", "attrs": {"visible": false}}],
  "action": [{"frame": 1, "actionName": "action_mark"},
             {"frame": 1, "actionName": "action_deleteNode"},
             {"frame": 1, "actionName": "action_setVisible", "visible": true},
             {"frame": 1, "actionName": "action_mark"},
             {"frame": 41, "actionName": "action_deleteNode"},
             {"frame": 42, "actionName": "action_setVisible", "visible": true},
             {"frame": 43, "actionName": "action_mark"},
             {"frame": 11, "actionName": "action_mark"},
             {"frame": 11, "actionName": "action_deleteNode", "node": "group"},
             {"frame": 11, "actionName": "action_mark"},
             {"frame": 21, "actionName": "action_deleteNode", "node": "other"},
             {"frame": 21, "actionName": "action_mark"},
             {"frame": 30, "actionName": "action_mark"},
             {"frame": 31, "actionName": "action_deleteNode"}]})json";

struct SelfDeleteActionTest : public ::testing::Test {
    void SetUp() override {
        moxtest::recordCallbackUrls(urls);
        ASSERT_TRUE(
            AnimationBuilderManager::setJsonData("L", kProject, &controller, &parent, "sd.json"));
        CallbackParam mark;
        mark.id = 9;
        mark.event = "action_mark";
        controller.addCallback(mark);
    }
    void TearDown() override {
        AnimationBuilderManager::removeAllLayer();
        platform::HostCalls::setHandler({});
    }
    void play(const char* node, const char* tag, LoopFlag loop = LoopFlag::Default) {
        AnimationBuilderManager::play("L", tag, node, loop, nullptr, 0.f, nullptr, 1.f);
    }
    static AnimationBuilder::AnimationBuilderNode* node(const char* name) {
        return AnimationBuilderManager::getAnimationBuilderNode("L", name);
    }
    // The nodes the page heard "action_mark" from, in order.
    std::vector<std::string> marks() const {
        std::vector<std::string> names;
        for (const std::string& u : urls) {
            const size_t at = u.find("\"node\":\"");
            if (at != std::string::npos) {
                names.push_back(u.substr(at + 8, u.find('"', at + 8) - at - 8));
            }
        }
        return names;
    }

    MoxController controller;
    GL2::Node parent;
    std::vector<std::string> urls;
};

TEST_F(SelfDeleteActionTest, ActionsAfterTheDeleteOnTheSameFrameAreNotRaisedForTheGoneNode) {
    play("box", "gone");
    play("other", "gone");
    for (int i = 0; i < 4; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_EQ(node("box"), nullptr);
    EXPECT_EQ(node("other"), nullptr);
    // Each node's page action is heard once: before its delete, never after it.
    std::vector<std::string> names = marks();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"box", "other"}));
}

TEST_F(SelfDeleteActionTest, CatchUpOverSeveralFramesStopsAtTheDelete) {
    play("box", "later");
    play("other", "later");
    AnimationBuilderManager::updateFrame(1.f / 60);
    // Four frames at once: frames 1 to 3 are raised in order, the delete first.
    AnimationBuilderManager::updateFrame(4.f / 60);
    EXPECT_EQ(node("box"), nullptr);
    EXPECT_EQ(node("other"), nullptr);
    EXPECT_TRUE(marks().empty());
}

TEST_F(SelfDeleteActionTest, DeletingTheParentStopsTheChildsActions) {
    play("kid", "parent");
    play("box", "idle");
    for (int i = 0; i < 4; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_EQ(node("group"), nullptr);
    EXPECT_EQ(node("kid"), nullptr);
    ASSERT_NE(node("box"), nullptr);
    // The page action before the delete is heard, the one after it is not.
    EXPECT_EQ(marks(), std::vector<std::string>{"kid"});
}

TEST_F(SelfDeleteActionTest, SiblingDeletedBeforeItsTurnIsSkippedInThePass) {
    play("box", "sibling");
    play("other", "idle");
    for (int i = 0; i < 4; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_EQ(node("other"), nullptr);
    ASSERT_NE(node("box"), nullptr);
    EXPECT_EQ(marks(), std::vector<std::string>{"box"});
}

TEST_F(SelfDeleteActionTest, LoopWrapAfterTheDeleteRaisesNothingMore) {
    play("box", "loop", LoopFlag::True);
    AnimationBuilderManager::updateFrame(1.f / 60);
    EXPECT_EQ(marks(), std::vector<std::string>{"box"});
    // One and a half frames pass frame 31 (the delete) and wrap onto frame 30 (the page
    // action) in one step.
    AnimationBuilderManager::updateFrame(1.5f / 60);
    AnimationBuilderManager::updateFrame(1.f / 60);
    EXPECT_EQ(node("box"), nullptr);
    EXPECT_EQ(marks(), std::vector<std::string>{"box"});
}

}  // namespace
