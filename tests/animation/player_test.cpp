// The player: delays, the catch-up limit, loops, the end of a play, reversed plays and
// tracking ids. The node "a" shows the applied frame f as its x position 10·f.

#include <gtest/gtest.h>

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
using AnimationBuilder::AnimationBuilderPlayer;
using AnimationBuilder::LoopFlag;
using mox_test::Layer;
using mox_test::RecordingController;

// The third number of a tag decides whether it loops under LoopFlag::Default: "t" stops at frame
// 10, "l" wraps. The node "a" starts at x = -1, a value the track never produces between frames 0
// and 10, so a test can tell "nothing applied yet" from "frame 0 applied". The node "b" has no
// track and serves only as a second target for plays.
const char* kProject = R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 10, 0], "l": [0, 10, 1]},
  "tree": [{"name": "a", "type": "null", "attrs": {"visible": true, "frame": [-1, 0, 0, 0],
            "anime": {"posX": [{"point": [0, 0, 10, 100]}]}}},
           {"name": "b", "type": "null", "attrs": {"visible": true}}]})";

struct Fixture : public ::testing::Test {
    Fixture() : layer(kProject, &controller) {}

    // Plays a tag on the root.
    AnimationBuilderPlayer& play(const char* tag, float delay, bool applyFirstFrame = true,
                                 LoopFlag loop = LoopFlag::Default) {
        // The null node makes this a play on the root itself, which is why the player is looked up
        // under the root afterwards. Tests then call update() on that player directly, so each
        // step is an exact number of frames and not a time.
        layer.root->play(tag, nullptr, loop, nullptr, delay, nullptr, 1.f, false, true,
                         applyFirstFrame, 0.f);
        return *layer.root->_findAnimePlayer(layer.root);
    }
    float shown() { return layer.node("a")->getRenderNode()->engineNode.position().x / 10.f; }

    // Must stay declared before the layer: members are destroyed in reverse order, so the
    // controller is still alive while the layer deletes its nodes.
    RecordingController controller;
    Layer layer;
};

using Player = Fixture;

TEST_F(Player, ImmediatePlayAppliesTheStartThenAdvances) {
    AnimationBuilderPlayer& player = play("t", 0.f);
    EXPECT_EQ(controller.only("play:"), std::vector<std::string>{"play:t"});
    EXPECT_FLOAT_EQ(shown(), -0.1f);  // nothing applied yet
    // An update applies the current frame first and advances afterwards. This one shows 0 and
    // moves to 1 despite the step of 3; the next shows 1 and moves by the full step to 4.
    player.update(3.f);
    EXPECT_FLOAT_EQ(shown(), 0.f);
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 1.f);  // the first update advances one frame
    player.update(3.f);
    EXPECT_FLOAT_EQ(shown(), 1.f);
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 4.f);
}

TEST_F(Player, DelayedPlayWaitsThenLandsOnTheBeginning) {
    AnimationBuilderPlayer& player = play("t", 5.f, false);
    EXPECT_TRUE(controller.only("play:").empty());
    // Four of the five delay frames pass here, so neither a position nor a play report may appear
    // yet. The fifth update uses up the delay without applying anything; the sixth applies frame 0
    // and reports the play.
    for (int i = 0; i < 4; ++i) {
        player.update(1.f);
    }
    EXPECT_FLOAT_EQ(shown(), -0.1f);
    EXPECT_TRUE(controller.only("play:").empty());
    player.update(1.f);  // lands exactly on the beginning
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 0.f);
    player.update(1.f);
    EXPECT_EQ(controller.only("play:"), std::vector<std::string>{"play:t"});
    EXPECT_FLOAT_EQ(shown(), 0.f);
}

TEST_F(Player, DelayedPlayCanShowItsFirstFrameAtOnce) {
    play("t", 5.f, true);
    EXPECT_FLOAT_EQ(shown(), 0.f);
}

TEST_F(Player, NegativeDelayHoldsTheStartFrame) {
    AnimationBuilderPlayer& player = play("t", -1.f);
    EXPECT_FLOAT_EQ(shown(), 0.f);
    // Twenty frames in total, twice the length of the tag, so a player that was merely slow to
    // start would have left frame 0.
    for (int i = 0; i < 5; ++i) {
        player.update(4.f);
    }
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 0.f);
}

TEST_F(Player, OneUpdateAdvancesAtMostAQuarterSecond) {
    AnimationBuilderPlayer& player = play("l", 0.f);
    // The first update moves one frame whatever its step, so the limit can only be measured from
    // the second update on.
    player.update(1.f);
    player.update(0.5f * 60.f);  // half a second at 60 frames per second
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 5.f);
}

class StopCallback : public AnimationBuilder::AnimationBuilderPlayerCallbackBase {
  public:
    void Callback(bool stopped, AnimationBuilderNode& /*node*/) override {
        calls.push_back(stopped);
    }
    // One entry for each call, so comparing the whole vector checks the number of calls as well as
    // the flag.
    std::vector<bool> calls;
};

TEST_F(Player, PlayThatReachesItsEndStopsThenShowsTheEndFrame) {
    StopCallback callback;
    layer.root->play("t", nullptr, LoopFlag::Default, &callback, 0.f, nullptr, 1.f, false, true,
                     true, 0.f);
    AnimationBuilderPlayer& player = *layer.root->_findAnimePlayer(layer.root);
    player.update(1.f);
    // The frame goes 1, 5, 9 and then 10, because the last step is cut at the end and does not
    // reach 13. Arriving there is not yet a stop: the next update reports it, calls the callback,
    // applies frame 10 and drops the tag, which stays readable through getLastTag().
    for (int i = 0; i < 3; ++i) {
        player.update(4.f);
    }
    ASSERT_FLOAT_EQ(player.getCurrentFrame(), 10.f);
    EXPECT_TRUE(controller.only("stop:").empty());
    EXPECT_TRUE(player.update(4.f));
    EXPECT_EQ(controller.only("stop:"), std::vector<std::string>{"stop:t"});
    EXPECT_EQ(callback.calls, std::vector<bool>{true});
    EXPECT_FLOAT_EQ(shown(), 10.f);
    EXPECT_FALSE(player.hasTag());
    EXPECT_EQ(player.getLastTag(), "t");
}

TEST_F(Player, LoopWrapsAndNeverStops) {
    AnimationBuilderPlayer& player = play("l", 0.f);
    // Gets the one-frame first update out of the way, so that the steps below count in full.
    player.update(1.f);
    // 9.5 + 1.5 = 11 passes the end at 10 by 1, and that excess is kept after the wrap, giving
    // frame 1.
    player.setFrames(9.5f, 9.5f);
    player.update(1.5f);
    EXPECT_FLOAT_EQ(player.getCurrentFrame(), 1.f);
    player.setFrames(9.f, 9.f);
    player.update(1.f);  // exactly on the end goes on just past the start
    EXPECT_NEAR(player.getCurrentFrame(), 0.001f, 1e-5f);
    EXPECT_TRUE(controller.only("stop:").empty());
}

TEST_F(Player, ReversedPlayShowsTheRangeMirrored) {
    // This play gives the root a player to find; the explicit range from 10 down to 0 is then
    // passed to that player directly.
    layer.root->play(nullptr, nullptr, LoopFlag::False, nullptr, 0.f, nullptr, 1.f, false, true,
                     true, 0.f);
    AnimationBuilderPlayer& player = *layer.root->_findAnimePlayer(layer.root);
    player.play("r", 10.f, 0.f, LoopFlag::False, nullptr, 0.f, nullptr, 1.f, false, true, true,
                0.f);
    EXPECT_TRUE(player.isReversed());
    EXPECT_FLOAT_EQ(player.getStartFrame(), 0.f);
    EXPECT_FLOAT_EQ(player.getEndFrame(), 10.f);
    // The stored range is ascending and the current frame still counts upwards; only the applied
    // frame is mirrored, as 10 minus the current one. Current frames 0, 1 and 3 therefore show 10,
    // 9 and 7.
    player.update(1.f);
    EXPECT_FLOAT_EQ(shown(), 10.f);
    player.update(2.f);
    EXPECT_FLOAT_EQ(shown(), 9.f);
    player.update(2.f);
    EXPECT_FLOAT_EQ(shown(), 7.f);
}

TEST_F(Player, PlayingAgainOverridesAndSharedTrackingIdsReportOnce) {
    AnimationBuilderNode* a = layer.node("a");
    AnimationBuilderNode* b = layer.node("b");
    layer.root->play("l", a, LoopFlag::Default, nullptr, 0.f, "chain", 1.f, false, true, true, 0.f);
    layer.root->play("l", b, LoopFlag::Default, nullptr, 0.f, "chain", 1.f, false, true, true, 0.f);
    // The same id again on a: no event, only the override.
    layer.root->play("t", a, LoopFlag::Default, nullptr, 0.f, "chain", 1.f, false, true, true, 0.f);
    // The override report names the tag that was replaced, "l", not the new one.
    EXPECT_EQ(controller.only("override:"), std::vector<std::string>{"override:l"});
    EXPECT_TRUE(controller.only("tracking:").empty());
    // While b still plays under "chain", the end of a's play is silent. Stopping b ends the last
    // play with that id and produces the single report.
    layer.root->stop(a);
    EXPECT_TRUE(controller.only("tracking:").empty());
    layer.root->stop(b);
    EXPECT_EQ(controller.only("tracking:"), std::vector<std::string>{"tracking:chain"});
    // Tracking ids are held statically, across players, so they are cleared to keep them out of
    // later tests.
    AnimationBuilderPlayer::clearTrackingId();
}

}  // namespace
