// The world's controller: page callbacks registered with filters, the JSON text the page
// receives, counts, auto-delete and removal by id; timeline actions that run sub-commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "platform/host_calls.h"
#include "render/node.h"
#include "tests/support/callback_urls.h"
#include "world/animation_builder_callback.h"
#include "world/mox_controller.h"

namespace {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::LoopFlag;

const char* kProject = R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 2, 0]},
  "tree": [{"name": "menu", "type": "null", "attrs": {"visible": true},
            "children": [{"name": "button", "type": "null", "attrs": {"visible": true}}]},
           {"name": "button", "type": "null", "attrs": {"visible": true}}]})";

struct MoxControllerTest : public ::testing::Test {
    virtual const char* project() const { return kProject; }
    void SetUp() override {
        moxtest::recordCallbackUrls(urls);
        ASSERT_TRUE(
            AnimationBuilderManager::setJsonData("L", project(), &controller, &parent, "ctl.json"));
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
    void playToEnd(const char* node, const char* tag = "t") {
        AnimationBuilderManager::play("L", tag, node, LoopFlag::Default, nullptr, 0.f, nullptr,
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

// Timeline actions on frame 1 of each tag: a plain sub-command, one whose "if" fails, one whose
// target comes from the acting node's user parameter, one without a sub-command of that name,
// one deleting the acting node and one destroying the layer (with an action after it).
const char* kActionProject = R"json({"ver": 1.0, "fps": 60,
  "tag": {"show": [0, 3, 0], "unless": [10, 13, 0], "named": [20, 23, 0], "keys": [30, 33, 0],
          "gone": [40, 43, 0], "end": [50, 53, 0]},
  "tree": [{"name": "box", "type": "null", "attrs": {"visible": false}},
           {"name": "other", "type": "null", "attrs": {"visible": false}}],
  "action": [{"frame": 1, "actionName": "action_setVisible", "visible": true},
             {"frame": 11, "actionName": "action_setVisible", "visible": true, "if": "false"},
             {"frame": 21, "actionName": "action_setVisible", "node": "$(target)",
              "visible": true},
             {"frame": 31, "actionName": "action_openKeyboard", "visible": true},
             {"frame": 41, "actionName": "action_deleteNode"},
             {"frame": 51, "actionName": "action_destroyLayer", "layer": "L"},
             {"frame": 52, "actionName": "action_setVisible", "visible": true}]})json";

struct CustomActionTest : public MoxControllerTest {
    const char* project() const override { return kActionProject; }
    bool shown(const char* name) {
        auto* node = AnimationBuilderManager::getAnimationBuilderNode("L", name);
        return node != nullptr && node->getRenderNode()->engineNode.isVisible();
    }
    AnimationBuilder::ActionData* actionOnFrame(int frame) {
        const auto& actions = AnimationBuilderManager::getAnimeData("L")->getActions();
        const auto it = actions.find(frame);
        return it == actions.end() ? nullptr : it->second;
    }
    // Registers a page callback for the action name (count -1) and returns its id.
    int listen(const char* event) {
        controller.addCallback(param(40, event));
        return 40;
    }
};

TEST_F(CustomActionTest, ActionRunsItsSubCommandOnTheActingNodeThenTheCallbacks) {
    listen("action_setVisible");
    ASSERT_FALSE(shown("box"));
    playToEnd("box", "show");
    EXPECT_TRUE(shown("box"));
    EXPECT_FALSE(shown("other"));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find(R"("node":"box","tag":"show")"), std::string::npos) << urls[0];
}

TEST_F(CustomActionTest, FailedConditionOrConsumedParameterRunsNoSubCommand) {
    listen("action_setVisible");
    playToEnd("box", "unless");
    EXPECT_FALSE(shown("box"));
    // The page still hears of the action.
    EXPECT_EQ(urls.size(), 1u);

    auto* root = AnimationBuilderManager::getAnimeData("L");
    auto* box = root->find("box");
    AnimationBuilder::ActionData* show = actionOnFrame(1);
    ASSERT_NE(show, nullptr);
    AnimationBuilder::ActionParameter consumed(root, box, show, "show", "action_setVisible",
                                               nullptr, true);
    controller.action_custom(consumed);
    EXPECT_FALSE(shown("box"));
    EXPECT_EQ(urls.size(), 2u);
}

TEST_F(CustomActionTest, PlaceholdersComeFromTheActingNodesUserParameters) {
    auto* box = AnimationBuilderManager::getAnimationBuilderNode("L", "box");
    box->setUserParameter("target", "other");
    playToEnd("box", "named");
    EXPECT_TRUE(shown("other"));
    EXPECT_FALSE(shown("box"));
    // The project's own action keeps its placeholder for the next node.
    EXPECT_NE(std::string(actionOnFrame(21)->getJsonString()).find("$(target)"), std::string::npos);
}

TEST_F(CustomActionTest, UnreplacedPlaceholderStillAddressesNoOtherNode) {
    // Without the user parameter the name stays "$(target)", which names no node: the
    // sub-command falls back to the acting node.
    playToEnd("box", "named");
    EXPECT_TRUE(shown("box"));
    EXPECT_FALSE(shown("other"));
}

TEST_F(CustomActionTest, KeyboardNamesHaveNoSubCommand) {
    listen("action_openKeyboard");
    playToEnd("box", "keys");
    EXPECT_FALSE(shown("box"));
    EXPECT_EQ(urls.size(), 1u);
}

// Timeline actions whose members are of the wrong kind: a target name that is not a string
// falls back to the acting node (a layer or top node to the current layer and no top node),
// a flag that is not a bool or "true" reads as its default, and the page still hears of the
// action with its text unchanged.
struct WrongKindCase {
    const char* label;
    const char* members;  // after "actionName", inside the action object
    const char* actionName = "action_setVisible";
    bool boxShown = false;
    bool otherShown = false;
};

struct WrongKindActionTest : public MoxControllerTest,
                             public ::testing::WithParamInterface<WrongKindCase> {
    WrongKindActionTest() {
        project_ = std::string(R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 3, 0]},
  "tree": [{"name": "box", "type": "null", "attrs": {"visible": false}},
           {"name": "other", "type": "null", "attrs": {"visible": false}}],
  "action": [{"frame": 1, "actionName": ")") +
                   GetParam().actionName + "\", " + GetParam().members + "}]}";
    }
    const char* project() const override { return project_.c_str(); }
    bool shown(const char* name) {
        auto* node = AnimationBuilderManager::getAnimationBuilderNode("L", name);
        return node != nullptr && node->getRenderNode()->engineNode.isVisible();
    }
    std::string project_;
};

TEST_P(WrongKindActionTest, ActsOnTheFallbackNodeAndStillReachesThePage) {
    const WrongKindCase& c = GetParam();
    controller.addCallback(param(41, c.actionName));
    playToEnd("box");
    EXPECT_EQ(shown("box"), c.boxShown);
    EXPECT_EQ(shown("other"), c.otherShown);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find(std::string("\"actionName\":\"") + c.actionName + "\""),
              std::string::npos)
        << urls[0];
}

INSTANTIATE_TEST_SUITE_P(
    Members, WrongKindActionTest,
    ::testing::Values(
        WrongKindCase{"visible_array", R"("visible": [true])"},
        WrongKindCase{"visible_number", R"("visible": 1)"},
        WrongKindCase{"visible_string", R"("visible": "yes")"},
        WrongKindCase{"visible_object", R"("visible": {"visible": true})"},
        WrongKindCase{"node_array", R"("visible": true, "node": ["other"])", "action_setVisible",
                      true},
        WrongKindCase{"node_number", R"("visible": true, "node": 5)", "action_setVisible", true},
        WrongKindCase{"node_object", R"("visible": true, "node": {"node": "other"})",
                      "action_setVisible", true},
        WrongKindCase{"layer_array", R"("visible": true, "node": "other", "layer": ["L"])",
                      "action_setVisible", false, true},
        WrongKindCase{"top_node_number", R"("visible": true, "node": "other", "topNode": 3)",
                      "action_setVisible", false, true},
        WrongKindCase{"descendant_array", R"("visible": true, "descendant": [true])",
                      "action_setVisible", true},
        // A node that is no text or text field takes no text, whatever "text" holds.
        WrongKindCase{"text_array", R"("text": [1, 2], "node": 5)", "action_setText"},
        WrongKindCase{"text_object", R"("text": {"text": "x"}, "isEllipsize": [1])",
                      "action_setText"},
        // Not a sub-command an action may run: only the page hears of it.
        WrongKindCase{"sequence_number", R"("seq": 5, "node": [1])", "action_sequence"},
        WrongKindCase{"play_tag_array", R"("tag": ["t"], "name": 3, "speed": "fast")",
                      "action_playTag"}),
    [](const ::testing::TestParamInfo<WrongKindCase>& info) { return info.param.label; });

// Completions of engine sequences: the ready-made action reaches the page's one-time
// registration through the node's controller, unless the node went first.
TEST_F(MoxControllerTest, SequenceCompletionFiresOnceAndNotAfterItsNodeWent) {
    auto* root = AnimationBuilderManager::getAnimeData("L");
    auto* menu = root->find("menu");
    CallbackParam p = param(9, "action_stop");
    p.tag = "slide";
    p.count = 1;
    p.autoDelete = true;
    CCCallback<MoxController>* done = controller.addCCCallback(p, *root, *menu);
    done->retain();  // as the sequence's call-function action does
    stage::Node& engine = menu->getRenderNode()->engineNode;
    done->actionCompleted(&engine);
    done->actionCompleted(&engine);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(
        urls[0].find(R"("node":"menu","tag":"slide","action":[{"actionName":"action_stop"}])"),
        std::string::npos)
        << urls[0];
    EXPECT_EQ(controller.getCallbackCount(), 0u);
    done->release();

    auto* inner = root->findNodeUsingCacheEx("menu button", "");
    p.id = 10;
    CCCallback<MoxController>* orphan = controller.addCCCallback(p, *root, *inner);
    inner->deleteNode();
    EXPECT_TRUE(orphan->isNodeDestroyed());
    orphan->actionCompleted(&engine);
    EXPECT_EQ(urls.size(), 1u);
}

// Run under AddressSanitizer: nothing is read of a node or layer its own action removed.
TEST_F(CustomActionTest, ActionMayRemoveItsOwnNodeOrLayer) {
    listen("action_deleteNode");
    playToEnd("box", "gone");
    EXPECT_EQ(AnimationBuilderManager::getAnimationBuilderNode("L", "box"), nullptr);
    // The action names a node that is gone: the page is not called with it.
    EXPECT_TRUE(urls.empty());

    controller.addCallback(param(42, "action_destroyLayer"));
    playToEnd("other", "end");
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("L"), nullptr);
    // The layer goes once its frame update is over: the page still hears of the action.
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find(R"("layer":"L","node":"other")"), std::string::npos) << urls[0];
}

// Run under AddressSanitizer: the root deleting itself removes its layer as "destroyLayer"
// would, once the layer's frame update is over.
TEST_F(CustomActionTest, RootDeletingItselfRemovesItsLayer) {
    listen("action_deleteNode");
    playToEnd(nullptr, "gone");
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("L"), nullptr);
    EXPECT_EQ(AnimationBuilderManager::getLayerMap().size(), 0u);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_NE(urls[0].find(R"("layer":"L","node":"")"), std::string::npos) << urls[0];
    // The name is free again.
    EXPECT_TRUE(
        AnimationBuilderManager::setJsonData("L", project(), &controller, &parent, "ctl.json"));
}

}  // namespace
