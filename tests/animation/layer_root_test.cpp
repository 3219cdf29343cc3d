// The layer root: project versions and rates, tags, timeline actions and their firing windows,
// nodes built on demand, scissor and the flipped root.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/player.h"
#include "engine/node.h"
#include "render/node_base.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::LoopFlag;
using mox_test::Layer;
using mox_test::RecordingController;

// Checks the rate and version rules as a table. With no "fps", 0.03 and 0.04 give 30 frames per
// second while 0.05, 1.0 and 2 give 60; an explicit "fps" wins, so 0.03 with 24 runs at 24. A
// top-level version of -1 falls through to the one under "meta", whereas 0 or no version at all
// makes the load fail.
TEST(LayerRoot, VersionAndFrameRate) {
    struct Case {
        const char* text;
        bool loads;
        // Checked for refused projects too: a root whose load failed still reports 30.
        float fps;
    } cases[] = {
        {R"({"ver": 0.03})", true, 30.f},
        {R"({"ver": 1.0})", true, 60.f},
        {R"({"ver": 0.05})", true, 60.f},
        {R"({"ver": 0.03, "fps": 24})", true, 24.f},
        {R"({"meta": {"ver": 2}})", true, 60.f},
        {R"({"ver": -1, "meta": {"ver": 0.04}})", true, 30.f},
        {R"({"ver": 0, "tree": [{"name": "a", "type": "null"}]})", false, 30.f},
        {R"({"tree": [{"name": "a", "type": "null"}]})", false, 30.f},
    };
    for (const Case& c : cases) {
        Layer layer(c.text);
        EXPECT_EQ(layer.loaded, c.loads) << c.text;
        EXPECT_FLOAT_EQ(layer.root->getFps(), c.fps) << c.text;
        if (!c.loads) {
            // The refused projects do contain a node "a", so a null result shows that the version
            // is judged before any of the tree becomes reachable.
            EXPECT_EQ(layer.root->find("a"), nullptr) << c.text;
        }
    }
    // This text is cut off after the comma, so it fails in the parser, unlike the refused rows
    // above, which are well-formed JSON with an unusable version.
    Layer broken("{\"ver\": 1.0,");
    EXPECT_FALSE(broken.loaded);
}

TEST(LayerRoot, RootIsFlippedAndCarriesItself) {
    Layer layer(R"({"ver": 1.0})");
    const stage::Node& engine = layer.root->getRenderNode()->engineNode;
    EXPECT_FLOAT_EQ(engine.scaleY(), -1.f);
    // The back pointer is compared as an AnimationBuilderNode address. The cast matters because a
    // base-class part need not share its address with the derived object.
    EXPECT_EQ(engine.userData(), static_cast<AnimationBuilderNode*>(layer.root));
    EXPECT_EQ(engine.parent(), &layer.parent->engineNode);
    EXPECT_EQ(layer.root->getVisualParentRoot(), layer.root);
    EXPECT_EQ(layer.root->getFileName(), "test.json");
}

TEST(LayerRoot, ScissorFromANodeProperty) {
    Layer layer(R"({"ver": 1.0, "tree": [{"name": "a", "type": "null",
        "attrs": {"property": {"scissor": [10, 20, 100, 50]}}}]})");
    // The four numbers of the JSON array land in the rectangle in their written order, without
    // flipping or scaling, even though the root itself has a vertical scale of -1.
    const AnimationBuilder::TRect<float> expected{10.f, 20.f, 100.f, 50.f};
    EXPECT_EQ(layer.root->getScissor(), expected);
    // A scissor set by code replaces the one read from the project, and nullRect is the value that
    // stands for having none.
    layer.root->setScissor(AnimationBuilder::nullRect);
    EXPECT_EQ(layer.root->getScissor(), AnimationBuilder::nullRect);
}

// Tags "once" 0..20 and "loop" 0..20 looping; actions at 0, 1, 10 (two), 15 (a sound under a
// condition) and 20 (the end frame).
std::string actionProject(float version) {
    // std::to_string writes six decimals, so 0.03f enters the JSON as 0.030000. "fps" is fixed at
    // 60 so that an old version does not fall back to 30 and every test can count frames the same
    // way. The raw string needs the J delimiter because the condition "$(flag)" contains a
    // parenthesis followed by a quote, which would end a plain raw string there.
    return std::string(R"({"ver": )") + std::to_string(version) + R"J(, "fps": 60,
      "tag": {"once": [0, 20, 0], "loop": [0, 20, 1], "late": [30, 40, 0]},
      "tree": [{"name": "a", "type": "null", "attrs": {"visible": true}}],
      "action": [
        {"frame": 0, "actionName": "at0"},
        {"frame": 1, "actionName": "at1"},
        {"frame": 10, "actionName": "first10"},
        {"actionName": "second10", "frame": 10.7, "extra": 3, "none": null},
        {"frame": 15, "actionName": "action_sound", "id": "se1", "if": "$(flag)"},
        {"frame": 20, "actionName": "atEnd"},
        {"actionName": "never"}]
})J";
}

// One update that advances the timeline by `frames` at 60 frames per second.
void advance(AnimationBuilder::AnimationBuilderNodeRoot& root, float frames) {
    // Holds for projects running at 60 frames per second, such as the one from actionProject: 3
    // frames become 0.05 seconds.
    root.onUpdate(frames / 60.f);
}

// The action table pairs a whole frame number with a record whose parameters are read back as text
// by name.
TEST(LayerRoot, ActionParametersAreRead) {
    Layer layer(actionProject(1.0f));
    int found = 0;
    for (const auto& [frame, action] : layer.root->getActions()) {
        if (std::string(action->getActionName()) == "second10") {
            ++found;
            // The project says 10.7; the fraction is dropped, so this action shares frame 10 with
            // "first10".
            EXPECT_EQ(frame, 10);
            // A number in the JSON comes back as its text form.
            EXPECT_STREQ((*action)["extra"], "3");
            EXPECT_STREQ((*action)["none"], "");
            // A missing parameter reads as an empty string, just like a null one, so callers get
            // valid text in both cases but cannot tell them apart.
            EXPECT_STREQ((*action)["missing"], "");
        }
        if (std::string(action->getActionName()) == "never") {
            // An action without a "frame" stays in the table under -1, which lies before the first
            // frame of the tags here, so playing them does not reach it.
            EXPECT_EQ(frame, -1);
        }
    }
    // Guards the loop above: without this count, the checks on "second10" would pass silently if
    // the action were absent from the table.
    EXPECT_EQ(found, 1);
}

TEST(LayerRoot, ActionsFireOncePerPassedFrameAndNeverOnTheEndFrame) {
    RecordingController controller;
    Layer layer(actionProject(1.0f), &controller);
    // A null node plays the tag on the root itself, which is why the root is the node asked about
    // after the loop.
    layer.root->play("once", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true,
                     true, 0.f);
    // 40 steps of 3 frames cover 120 frames while the tag ends at 20. The surplus would expose an
    // action firing again after the end or a stop reported more than once.
    for (int i = 0; i < 40; ++i) {
        advance(*layer.root, 3.f);
    }
    EXPECT_FALSE(layer.root->isPlay(layer.root));
    const std::vector<std::string> expected = {"custom:at0@", "custom:at1@"};
    std::vector<std::string> custom = controller.only("custom:");
    // Must be an ASSERT: the iterator arithmetic and indexing below need four entries. The sound
    // at frame 15 is not among them, because it is not recorded under the "custom:" prefix.
    ASSERT_EQ(custom.size(), 4u);
    // Frames 0 and 1 differ, so their order is fixed and compared unsorted. Frame 0 fires as well,
    // although playback starts on it rather than passing it.
    EXPECT_EQ(std::vector<std::string>(custom.begin(), custom.begin() + 2), expected);
    // The two actions of frame 10 both fire (in the table's order); frame 20 never does.
    std::sort(custom.begin() + 2, custom.end());
    EXPECT_EQ(custom[2], "custom:first10@");
    EXPECT_EQ(custom[3], "custom:second10@");
    EXPECT_EQ(controller.only("stop:"), std::vector<std::string>{"stop:once"});
}

TEST(LayerRoot, LoopWrapFiresTheFramesAfterTheStartFromVersion004) {
    // One version from each side of the 0.04 boundary. Both projects state 60 frames per second,
    // so the same steps reach the same frames and the wrap behaviour is the one difference.
    for (const float version : {1.0f, 0.03f}) {
        RecordingController controller;
        Layer layer(actionProject(version), &controller);
        layer.root->play("loop", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false,
                         true, true, 0.f);
        // 0 -> 1 (the first update advances one frame), then up to 19.5.
        for (const float step : {1.f, 4.f, 4.f, 4.f, 4.f, 2.5f}) {
            advance(*layer.root, step);
        }
        // The steps add up to 1 + 4 x 4 + 2.5 = 19.5. The wrap check means nothing from another
        // position, so the test stops here if this fails.
        ASSERT_FLOAT_EQ(layer.root->_findAnimePlayer(layer.root)->getCurrentFrame(), 19.5f);
        // Drops what the first pass fired, at0 and at1 included, so that what is recorded
        // afterwards comes from the wrap alone.
        controller.events.clear();
        advance(*layer.root, 2.f);
        // 19.5 + 2 = 21.5, and taking off the tag's length of 20 leaves 1.5. The overshoot is
        // carried into the next round instead of restarting at 0.
        EXPECT_FLOAT_EQ(layer.root->_findAnimePlayer(layer.root)->getCurrentFrame(), 1.5f);
        std::vector<std::string> custom = controller.only("custom:");
        std::sort(custom.begin(), custom.end());
        if (version >= 0.04f) {
            // The wrap passes 20 and then covers 0 to 1.5, so at0 and at1 fire. atEnd is missing
            // even here, so the end frame stays silent for looping tags too.
            EXPECT_EQ(custom, (std::vector<std::string>{"custom:at0@", "custom:at1@"}));
        } else {
            // Older projects skip the stretch between the start and the landing point on a wrap,
            // so at0 and at1 stay silent in that round.
            EXPECT_TRUE(custom.empty());
        }
    }
}

TEST(LayerRoot, ConditionalActionFollowsTheUserParameter) {
    for (const char* flag : {"true", "false"}) {
        RecordingController controller;
        Layer layer(actionProject(1.0f), &controller);
        AnimationBuilderNode* a = layer.node("a");
        // Defined on the root, read from the acting node through its ancestors.
        layer.root->setUserParameter("flag", flag);
        layer.root->play("once", a, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true,
                         true, 0.f);
        // 10 steps of 4 frames go well past frame 15, so a missing sound is due to the condition
        // and not to the timeline stopping short.
        for (int i = 0; i < 10; ++i) {
            advance(*layer.root, 4.f);
        }
        const bool on = std::string(flag) == "true";
        // With the flag true, exactly one request is expected; with it false, the sound is
        // withheld before it reaches the controller.
        EXPECT_EQ(controller.only("sound:"),
                  on ? std::vector<std::string>{"sound:se1"} : std::vector<std::string>{})
            << flag;
        // Custom actions reach the controller whatever their condition; it asks ifProperty.
        for (const auto& [frame, action] : layer.root->getActions()) {
            if (frame == 15) {
                // Asks the condition directly for the same action and acting node; the answer must
                // agree with whether the sound was requested.
                EXPECT_EQ(layer.root->ifProperty(*action, a), on);
            }
        }
    }
}

// The layer gets no controller, yet the timeline crosses the actions at 0, 1, 10 and 15. They must
// be passed over without a receiver, and the play must still come to its end.
TEST(LayerRoot, ActionsNeedAController) {
    Layer layer(actionProject(1.0f));
    layer.root->play("once", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true,
                     true, 0.f);
    for (int i = 0; i < 10; ++i) {
        advance(*layer.root, 4.f);
    }
    EXPECT_FALSE(layer.root->isPlay(layer.root));
}

TEST(LayerRoot, TagsAndPlayRanges) {
    RecordingController controller;
    Layer layer(actionProject(1.0f), &controller);
    AnimationBuilderNode* a = layer.node("a");
    const auto& tags = layer.root->getTags();
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_TRUE(tags.at("loop").loop);
    EXPECT_FALSE(tags.at("once").loop);

    // A tag the project lacks plays 0..10000 once.
    layer.root->play("nosuch", a, LoopFlag::True, nullptr, 0.f, nullptr, 1.f, false, true, false,
                     0.5f);
    // This pointer is read again after later plays on "a", so the test relies on a node keeping
    // one player that each new play sets up afresh.
    const AnimationBuilder::AnimationBuilderPlayer* player = layer.root->_findAnimePlayer(a);
    ASSERT_NE(player, nullptr);
    EXPECT_FLOAT_EQ(player->getStartFrame(), 0.f);
    EXPECT_FLOAT_EQ(player->getEndFrame(), 10000.f);
    EXPECT_EQ(player->getLoop(), LoopFlag::False);
    EXPECT_FLOAT_EQ(player->getCurrentFrame(), 0.f);
    // A play with no tag name still advances.
    layer.root->play(nullptr, a, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true,
                     0.f);
    EXPECT_TRUE(layer.root->isPlay(a));
    advance(*layer.root, 1.f);
    advance(*layer.root, 2.f);
    // 1 + 2 = 3 frames. Asking by name finds the player of the node with that name and gives a
    // whole frame.
    EXPECT_EQ(layer.root->getFrame("a"), 3);

    // Default takes the tag's loop; an explicit flag overrides it.
    layer.root->play("loop", a, LoopFlag::False, nullptr, 0.f, nullptr, 1.f, false, true, true,
                     0.f);
    EXPECT_EQ(player->getLoop(), LoopFlag::False);
    layer.root->play("loop", a, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true,
                     0.f);
    EXPECT_EQ(player->getLoop(), LoopFlag::True);

    // Before its start (delayed) a play reports its start frame.
    layer.root->play("late", a, LoopFlag::Default, nullptr, 5.f, nullptr, 1.f, false, true, true,
                     0.f);
    EXPECT_EQ(layer.root->getFrame("a"), 30);
    // An unknown name yields 0, the same answer as a player standing on frame 0, so this call
    // cannot tell whether a node exists.
    EXPECT_EQ(layer.root->getFrame("nobody"), 0);

    // playFrame counts from the tag's start.
    layer.root->playFrame(2.f, 6.f, "late", a, LoopFlag::False, nullptr, 0.f, nullptr, 1.f, false,
                          true, true, 0.f);
    // "late" starts at 30, so the offsets 2 and 6 become 32 and 36. Both count from the start; the
    // tag's own end of 40 plays no part.
    EXPECT_FLOAT_EQ(player->getStartFrame(), 32.f);
    EXPECT_FLOAT_EQ(player->getEndFrame(), 36.f);
}

TEST(LayerRoot, StopSuspendResume) {
    RecordingController controller;
    Layer layer(actionProject(1.0f), &controller);
    AnimationBuilderNode* a = layer.node("a");
    EXPECT_FALSE(layer.root->isPlay(a));
    layer.root->stop(a);  // no player: nothing
    // Stopping a node that has no player must not notify the controller either.
    EXPECT_TRUE(controller.only("stop:").empty());

    layer.root->play("loop", a, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true,
                     0.f);
    advance(*layer.root, 1.f);
    layer.root->suspend(a);
    EXPECT_TRUE(layer.root->isSuspend(a));
    advance(*layer.root, 4.f);
    // Still 1: the 4 frames that went by while suspended did not move the player.
    EXPECT_EQ(layer.root->getFrame("a"), 1);
    layer.root->resume(a);
    advance(*layer.root, 4.f);
    // 1 + 4 = 5, not 9. Time spent suspended is lost and not caught up on resume.
    EXPECT_EQ(layer.root->getFrame("a"), 5);
    layer.root->stop(a);
    EXPECT_FALSE(layer.root->isPlay(a));
    // A stop by hand is reported with its tag name, like one reached at the end of a tag, and
    // exactly once.
    EXPECT_EQ(controller.only("stop:"), std::vector<std::string>{"stop:loop"});
}

TEST(LayerRoot, FinishedPlayersLeaveWhenAsked) {
    Layer layer(actionProject(1.0f));
    AnimationBuilderNode* a = layer.node("a");
    // The eighth argument is true here and false in the other play calls of this file. It asks for
    // the player to be removed once the tag has finished, instead of staying on the node in a
    // stopped state.
    layer.root->play("once", a, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, true, true, true,
                     0.f);
    // The loop leaves as soon as the player is gone; the cap of 10 steps, 40 frames against a tag
    // of 20, keeps a failure from looping forever.
    for (int i = 0; i < 10 && a->getPlayer() != nullptr; ++i) {
        advance(*layer.root, 4.f);
    }
    EXPECT_EQ(a->getPlayer(), nullptr);
    // The node's link and the root's own tally are checked separately, since both have to let go
    // of the player.
    EXPECT_EQ(layer.root->getPlayerCount(), 0u);
}

TEST(LayerRoot, SetFrameShowsAFrameAtOnce) {
    Layer layer(R"({"ver": 1.0, "tag": {"t": [10, 20, 0]}, "tree": [{"name": "a", "type": "null",
        "attrs": {"visible": true, "anime": {"posX": [{"point": [10, 0, 20, 100]}]}}}]})");
    AnimationBuilderNode* a = layer.node("a");
    layer.root->play("t", nullptr, LoopFlag::Default, nullptr, -1.f, nullptr, 1.f, false, true,
                     true, 0.f);
    // Counted from the tag's start; the name not found means the root's player.
    layer.root->setFrame(5.f, "unknown", false);
    // Frame 5 of the tag is frame 15 of the project, halfway between the keys (10, 0) and (20,
    // 100), hence 50. No update has run: setFrame itself puts the value on the engine node.
    EXPECT_FLOAT_EQ(a->getRenderNode()->engineNode.position().x, 50.f);
    // A null name means the root, and the frame reported is the project's, 10 + 5, not the offset
    // that was passed in.
    EXPECT_EQ(layer.root->getFrame(nullptr), 15);
    layer.root->setFrame(2.f, nullptr, true);
    // 10 + 2 = 12, a fifth of the way between the keys, gives 20. Moving backwards works the same
    // way as moving forwards.
    EXPECT_FLOAT_EQ(a->getRenderNode()->engineNode.position().x, 20.f);
    // After the call that passed true as its last argument, the root's player no longer counts as
    // playing.
    EXPECT_FALSE(layer.root->isPlay(layer.root));
}

TEST(LayerRoot, NodesNotCreatedWithTheLayerAreBuiltByPath) {
    Layer layer(R"({"ver": 1.0, "tree": [
      {"name": "a", "type": "null", "attrs": {"visible": true},
       "children": [{"name": "later", "type": "null", "isCreate": false,
                     "children": [{"name": "inner", "type": "null"}]}]},
      {"name": "top", "type": "null", "isCreate": false}]})");
    // "isCreate": false keeps the node out of the live tree at load; its JSON remains and is what
    // the lookups below search.
    EXPECT_EQ(layer.node("later"), nullptr);
    EXPECT_EQ(layer.node("top"), nullptr);

    std::string parentName;
    // The names in a path are separated by spaces and need not be direct parent and child: "inner"
    // is found under "a" although "later" lies between them. The parent reported is the immediate
    // one.
    EXPECT_NE(layer.root->findNameOnJson("a inner", &parentName), nullptr);
    EXPECT_EQ(parentName, "later");
    EXPECT_NE(layer.root->findNameOnJson("later", &parentName), nullptr);
    EXPECT_EQ(parentName, "a");
    EXPECT_NE(layer.root->findNameOnJson("top", &parentName), nullptr);
    // Top-level entries have no enclosing node in the JSON, so the root's own name is reported for
    // them.
    EXPECT_EQ(parentName, "AnimationBuilderRoot");
    EXPECT_EQ(layer.root->findNameOnJson("a missing", &parentName), nullptr);

    AnimationBuilderNode* later = layer.root->createNode("later", nullptr);
    ASSERT_NE(later, nullptr);
    // With no parent given, the node goes where the JSON has it, which needs "a" to exist already.
    EXPECT_EQ(later->getParent(), layer.node("a"));
    // Built with every child, whatever "isCreate" says.
    EXPECT_NE(later->find("inner"), nullptr);
    // A named parent overrides the place in the JSON: "top" is a top-level entry but is attached
    // under "a".
    AnimationBuilderNode* top = layer.root->createNode("top", "a");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getParent(), layer.node("a"));
    EXPECT_EQ(layer.root->createNode("missing", nullptr), nullptr);
}

TEST(LayerRoot, TargetNodesOfActions) {
    Layer layer(R"({"ver": 1.0, "tree": [
      {"name": "a", "type": "null", "children": [{"name": "b", "type": "null"}]},
      {"name": "c", "type": "null", "children": [{"name": "b", "type": "null"}]}]})");
    AnimationBuilderNode* a = layer.node("a");
    AnimationBuilderNode* c = layer.node("c");
    // Two nodes are called "b", so comparing pointers shows which branch was searched. Acting from
    // "a", a "node" name can reach "c" outside its own branch, while a "parentNode" of "c" is not
    // found and the search stays at "a". The slash matters: ".." gives "a" itself and "../" gives
    // its parent, the root.
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        AnimationBuilderNode* expected;
    } cases[] = {
        {{}, a},
        {{{"node", "b"}}, a->find("b")},
        // The parent is searched from the acting node; one not found leaves the base.
        {{{"node", "b"}, {"parentNode", "c"}}, a->find("b")},
        {{{"node", "b"}, {"parentNode", "a"}}, a->find("b")},
        {{{"node", "c"}}, c},
        {{{"node", ".."}}, a},
        {{{"node", "../"}}, layer.root},
    };
    for (const Case& test : cases) {
        AnimationBuilder::ActionData::ParameterMap map;
        for (const auto& [key, value] : test.parameters) {
            map[key] = value;
        }
        // Each row gets a fresh record, so no parameter of an earlier row can affect a later one.
        AnimationBuilder::ActionData data;
        data.set("x", nullptr, map);
        EXPECT_EQ(layer.root->_getTargetNode(data, a), test.expected);
    }
}

// Loading another project into a root replaces its tree, tags and actions: nothing of the
// first project, whose names and records point into its JSON, stays behind.
TEST(LayerRoot, ReloadingReplacesTagsAndActions) {
    RecordingController controller;
    Layer layer(actionProject(1.0f), &controller);
    // Seven includes "never", the action without a frame.
    ASSERT_EQ(layer.root->getActions().size(), 7u);
    ASSERT_TRUE(layer.root->setJsonData(std::string(
        R"({"ver": 1.0, "tag": {"t": [0, 5, 0]}, "action": [{"frame": 1, "actionName": "one"}]})")));
    EXPECT_EQ(layer.root->getActions().size(), 1u);
    EXPECT_EQ(layer.root->getTags().size(), 1u);
    // The second project has no "tree", so a surviving "a" could only come from the first.
    EXPECT_EQ(layer.root->find("a"), nullptr);
    layer.root->play("t", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true,
                     0.f);
    // 8 frames go past the end at 5. The first project also had an action at frame 1, so an old
    // record left in the table would show up as a second event here.
    for (int i = 0; i < 4; ++i) {
        advance(*layer.root, 2.f);
    }
    EXPECT_EQ(controller.only("custom:"), std::vector<std::string>{"custom:one@"});
    // A text that does not parse leaves the loaded project alone.
    EXPECT_FALSE(layer.root->setJsonData(std::string("{")));
    EXPECT_EQ(layer.root->getActions().size(), 1u);
}

}  // namespace
