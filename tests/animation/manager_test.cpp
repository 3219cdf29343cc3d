// The manager: layers by name, the shared parse cache and its counts, the lifetime of a parse
// replaced while a layer still uses it, the frame clock and the default font.

#include <gtest/gtest.h>

#include <string>

#include "animation/controller.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "audio/audio_manager.h"
#include "render/node.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::LoopFlag;

// Texts made with different dates are identical apart from that field, so a difference in caching
// between them comes from the date alone. The tag lasts 10 frames at 60 per second, which the
// update loops below rely on to outlast it.
std::string project(const char* date) {
    return std::string(R"({"ver": 1.0, "fps": 60, "date": ")") + date +
           R"(", "tag": {"t": [0, 10, 0]}, "tree": [{"name": "a", "type": "null",
             "attrs": {"visible": true, "anime": {"posX": [{"point": [0, 0, 10, 100]}]}}}]})";
}

// The manager's state is static and outlives each test, so the fixture has to hand it back empty.
struct Manager : public ::testing::Test {
    // Runs while controller and parent are still alive, which matters because the layers were
    // given pointers to both. The zero count also acts as a leak check for each test that uses the
    // fixture.
    void TearDown() override {
        AnimationBuilderManager::removeAllLayer();
        AnimationBuilderManager::setKeepJsonCache(false);
        EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), 0u);
    }
    // The file name defaults to "p.json", so loads that don't name a file meet in the same cache
    // entry. The text may be a temporary that is gone after the call, so layers cannot depend on
    // it afterwards.
    bool load(const char* layer, const std::string& text, const char* file = "p.json") {
        return AnimationBuilderManager::setJsonData(layer, text.c_str(), &controller, &parent,
                                                    file);
    }
    // Tells two empty states apart: -1 means the file has no cache entry, 0 means an entry is kept
    // although no layer uses it. Looking up with find avoids creating an entry by asking.
    int count(const char* file) {
        const auto& map = AnimationBuilderManager::getParsedJsonChacheMap();
        const auto it = map.find(file);
        return it == map.end() ? -1 : it->second.count;
    }
    mox_test::RecordingController controller;
    GL2::Node parent;
};

TEST_F(Manager, SameFileAndDateSharesOneParse) {
    ASSERT_TRUE(load("one", project("d1")));
    ASSERT_TRUE(load("two", project("d1")));
    EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), 1u);
    EXPECT_EQ(count("p.json"), 2);
    // Same pointer, not merely equal content: the second load did not make its own parse.
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("one")->getJsonData(),
              AnimationBuilderManager::getAnimeData("two")->getJsonData());
    EXPECT_STREQ(
        AnimationBuilderManager::getLayerName(AnimationBuilderManager::getAnimeData("two")), "two");
    ASSERT_NE(AnimationBuilderManager::getAnimationBuilderNode("two", "a"), nullptr);

    // A name in use is refused and the layer stays.
    auto* before = AnimationBuilderManager::getAnimeData("one");
    // Refused because of the layer name, even though file and date match. The refusal must not
    // take a reference either, which shows below when removing "one" brings the count from 2 to 1.
    EXPECT_FALSE(load("one", project("d1")));
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("one"), before);
    EXPECT_FALSE(load("bad", "{not json", "bad.json"));
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("bad"), nullptr);

    AnimationBuilderManager::removeData("one");
    EXPECT_EQ(count("p.json"), 1);
    AnimationBuilderManager::removeData("two");
    // Also covers "bad.json": a text that fails to parse leaves no entry behind.
    EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), 0u);
}

// Run under AddressSanitizer: the first layer's tree and JSON are used after a newer date of
// its file replaced the cache entry.
TEST_F(Manager, ReplacedParseStaysValidUntilItsLastLayerGoes) {
    ASSERT_TRUE(load("old", project("d1")));
    // Held across the second load on purpose; the reads below are valid only if the first parse
    // outlives its place in the cache.
    const Json::Value* oldJson = AnimationBuilderManager::getAnimeData("old")->getJsonData();
    ASSERT_TRUE(load("new", project("d2")));
    EXPECT_NE(AnimationBuilderManager::getAnimeData("new")->getJsonData(), oldJson);
    // The entry now belongs to the newer date and counts just that layer. The old layer's use is
    // no longer part of this number.
    EXPECT_EQ(count("p.json"), 1);

    EXPECT_EQ((*oldJson)["date"].asString(), "d1");
    ASSERT_TRUE(AnimationBuilderManager::play("old", "t", nullptr, LoopFlag::Default, nullptr, 0.f,
                                              nullptr, 1.f));
    // 20 frames against a tag of 10, so the old layer plays to its end on nodes and tags built
    // from the replaced parse.
    for (int i = 0; i < 20; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_EQ(controller.only("stop:"), std::vector<std::string>{"stop:t"});
    AnimationBuilderManager::removeData("old");
    // Both layers came from the same file name. Releasing the old one must drop its own parse and
    // leave the newer entry's count alone; lowering it to 0 here would free a parse still in use.
    EXPECT_EQ(count("p.json"), 1);
    AnimationBuilderManager::removeData("new");
}

TEST_F(Manager, KeptParseIsReusedWhateverTheDate) {
    AnimationBuilderManager::setKeepJsonCache(true);
    ASSERT_TRUE(load("one", project("d1")));
    const Json::Value* json = AnimationBuilderManager::getAnimeData("one")->getJsonData();
    AnimationBuilderManager::removeData("one");
    // 0 rather than -1: with keeping switched on, the entry survives its last layer.
    EXPECT_EQ(count("p.json"), 0);
    ASSERT_TRUE(load("two", project("d2")));
    // The text given for "two" carries date d2, yet the layer runs on the parse of d1. While
    // keeping is on, newer content for a known file is not picked up.
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("two")->getJsonData(), json);
    EXPECT_EQ(count("p.json"), 1);
    // Both calls return the count after the change. They are paired here so that removing "two"
    // finds the count it left.
    EXPECT_EQ(AnimationBuilderManager::incParsedJsonRef("p.json"), 2);
    EXPECT_EQ(AnimationBuilderManager::decParsedJsonRef("p.json"), 1);
    // An unknown file gives 0 and gains no entry, as the zero total at the end confirms.
    EXPECT_EQ(AnimationBuilderManager::incParsedJsonRef("none"), 0);
    AnimationBuilderManager::removeData("two");
    // Removing the last layer is not enough while keeping is on. The explicit release takes the
    // entry out, and json must not be read after it.
    AnimationBuilderManager::releaseJson(json, true);
    EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), 0u);
}

TEST_F(Manager, FrameClockAndSuspendedUpdates) {
    ASSERT_TRUE(load("one", project("d1")));
    // The clock is shared by the whole process and may already have run, so the test compares
    // differences.
    const uint64_t start = AnimationBuilderManager::getMillisecond();
    AnimationBuilderManager::updateFrame(0.016f);
    AnimationBuilderManager::updateFrame(0.0169f);
    // 16 and 16.9 milliseconds add 32. Fractions are cut off; rounding each frame would give 33.
    EXPECT_EQ(AnimationBuilderManager::getMillisecond() - start, 32u);
    // The length of the latest frame alone, not the sum of both.
    EXPECT_FLOAT_EQ(AnimationBuilderManager::getPassedTime(), 0.0169f);

    ASSERT_TRUE(AnimationBuilderManager::play("one", "t", "a", LoopFlag::Default, nullptr, 0.f,
                                              nullptr, 1.f));
    AnimationBuilderManager::suspendUpdate();
    for (int i = 0; i < 30; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    // 30 updates went by without moving the clock, so suspending halts time as well as the layers.
    EXPECT_EQ(AnimationBuilderManager::getMillisecond() - start, 32u);
    // Those 30 updates would have finished the 10-frame tag three times over, so still playing
    // means no timeline advanced.
    EXPECT_TRUE(AnimationBuilderManager::isPlay("one", "a"));
    AnimationBuilderManager::resumeUpdate();
    for (int i = 0; i < 30; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_FALSE(AnimationBuilderManager::isPlay("one", "a"));
    // A node name that is not found makes the play fail instead of falling back to the root; an
    // unknown layer fails in the same way.
    EXPECT_FALSE(AnimationBuilderManager::play("one", "t", "missing", LoopFlag::Default, nullptr,
                                               0.f, nullptr, 1.f));
    EXPECT_FALSE(AnimationBuilderManager::play("none", "t", "a", LoopFlag::Default, nullptr, 0.f,
                                               nullptr, 1.f));
}

// A group g holding a hidden node a, and a top-level node b.
const char* kTreeProject = R"({"ver": 1.0, "fps": 60, "tree": [
  {"name": "g", "type": "null", "attrs": {"visible": true},
   "children": [{"name": "a", "type": "null", "attrs": {"visible": false}}]},
  {"name": "b", "type": "null", "attrs": {"visible": true}}]})";

TEST_F(Manager, CopiesTakeASharedNumberAndTheirNewParent) {
    AnimationBuilderManager::setIsAntiAliasDefault(false);
    ASSERT_TRUE(load("one", kTreeProject, "tree.json"));
    ASSERT_TRUE(load("two", kTreeProject, "tree.json"));
    // Switched back after both loads, yet layer "one" keeps false: the default is taken when a
    // layer is made and later changes do not reach it. It also restores the shared setting for
    // other tests.
    AnimationBuilderManager::setIsAntiAliasDefault(true);
    EXPECT_FALSE(
        AnimationBuilderManager::getAnimeData("one")->getRenderNode()->engineNode.isAntiAlias());

    auto* first = AnimationBuilderManager::duplicateNode("one", "g a", "b");
    ASSERT_NE(first, nullptr);
    const std::string name = first->getName();
    // rfind with position 0 tests the beginning of the string. A copy's name is the original name,
    // a newline and a number.
    ASSERT_EQ(name.rfind("a\n", 0), 0u) << name;
    // The number depends on copies made earlier in the process, so it is read from the name:
    // position 2 skips the "a" and the newline.
    const int number = std::stoi(name.substr(2));
    EXPECT_EQ(first->getParent(), AnimationBuilderManager::getAnimationBuilderNode("one", "b"));
    // The original "a" is hidden, but its copy is shown.
    EXPECT_TRUE(first->getRenderNode()->engineNode.isVisible());
    // The newline does not split a path the way a space does, so the copy can be looked up under
    // its new parent by its full name.
    EXPECT_EQ(AnimationBuilderManager::getAnimationBuilderNode("one", ("b " + name).c_str()),
              first);

    // The counter runs across layers; an unknown parent is the layer root.
    auto* second = AnimationBuilderManager::duplicateNode("two", "g a", "nowhere");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getName(), "a\n" + std::to_string(number + 1));
    // A parent that is not found falls back to the layer root, while a missing source node or
    // layer below gives null and no copy.
    EXPECT_EQ(second->getParent(), AnimationBuilderManager::getAnimeData("two"));
    EXPECT_EQ(AnimationBuilderManager::duplicateNode("two", "missing", nullptr), nullptr);
    EXPECT_EQ(AnimationBuilderManager::duplicateNode("none", "g a", nullptr), nullptr);
}

TEST_F(Manager, VisualParentsCrossLayersAndLetGoOfTheirChildren) {
    ASSERT_TRUE(load("one", kTreeProject, "tree.json"));
    ASSERT_TRUE(load("two", kTreeProject, "tree.json"));
    auto* a = AnimationBuilderManager::getAnimationBuilderNode("one", "g a");
    auto* b = AnimationBuilderManager::getAnimationBuilderNode("two", "b");
    EXPECT_FALSE(AnimationBuilderManager::setVisualParent("one", "g a", "two", "missing"));
    ASSERT_TRUE(AnimationBuilderManager::setVisualParent("one", "g a", "two", "b"));
    EXPECT_EQ(a->getVisualParent(), b);
    // The two links are independent: the visual parent is now in layer "two", while the tree
    // parent, used for lookup by path, is still "g".
    EXPECT_EQ(a->getParent(), AnimationBuilderManager::getAnimationBuilderNode("one", "g"));

    // Only a direct visual child is let go.
    EXPECT_FALSE(AnimationBuilderManager::removeVisualChild("a", "one", "g"));
    // The root is above "b", so "a" is its visual descendant but not its direct child.
    EXPECT_FALSE(AnimationBuilderManager::removeVisualChild("a", "two", "AnimationBuilderRoot"));
    ASSERT_TRUE(AnimationBuilderManager::removeVisualChild("a", "two", "b"));
    // Letting go leaves no visual parent at all; the node does not return to "g".
    EXPECT_EQ(a->getVisualParent(), nullptr);

    // "*" releases every direct visual child of the named node in one call; here these are "g" and
    // "b".
    ASSERT_TRUE(AnimationBuilderManager::removeVisualChild("*", "one", "AnimationBuilderRoot"));
    EXPECT_EQ(AnimationBuilderManager::getAnimationBuilderNode("one", "b")->getVisualParent(),
              nullptr);
    EXPECT_EQ(AnimationBuilderManager::getAnimationBuilderNode("one", "g")->getVisualParent(),
              nullptr);
}

TEST(ManagerSettings, ScriptFontWinsOverLaterNativeFont) {
    AnimationBuilderManager::setDefaultFont("native.ttf", false);
    EXPECT_EQ(AnimationBuilderManager::getDefaultFont(), "native.ttf");
    AnimationBuilderManager::setDefaultFont("page.ttf", true);
    // Once a font has been set with true, one set with false is ignored, while before that the
    // native font was accepted. The order of these calls is what the test is about.
    AnimationBuilderManager::setDefaultFont("later.ttf", false);
    EXPECT_EQ(AnimationBuilderManager::getDefaultFont(), "page.ttf");
    // Wrapped in std::string so that the characters are compared and not the addresses.
    EXPECT_EQ(std::string(AnimationBuilderManager::ABRuntimeVersion()),
              "2.1.4-20140612_0-0.05-0.06");
}

}  // namespace

namespace {

// The sound sits at frame 1 of a 5-frame tag, so a few single-frame updates reach it. Playing the
// tag on "a" or on the hidden "h" changes nothing but the acting node's visibility.
const char* kSoundProject = R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 5, 0]},
  "tree": [{"name": "a", "type": "null", "attrs": {"visible": true}},
           {"name": "h", "type": "null", "attrs": {"visible": false}}],
  "action": [{"frame": 1, "actionName": "action_sound", "id": "s1"}]})";

// Timeline sounds are requested during the frame and started by its one flush at the end,
// which runs while updates are suspended too; a hidden node requests nothing.
TEST(ManagerSound, TimelineSoundsFlushAtTheFrameEnd) {
    // The plain controller is used instead of the recording one, because this test watches the
    // requests that arrive in AudioManager.
    AnimationBuilder::AnimationBuilderController controller;
    GL2::Node parent;
    ASSERT_TRUE(AnimationBuilderManager::setJsonData("s", kSoundProject, &controller, &parent,
                                                     "sound.json"));
    // A reference to the live collection, so each later check sees its current state without
    // asking again.
    const auto& pending = Audio::AudioManager::pendingEffectRequests();
    ASSERT_TRUE(AnimationBuilderManager::play("s", "t", "h", LoopFlag::Default, nullptr, 0.f,
                                              nullptr, 1.f));
    for (int i = 0; i < 3; ++i) {
        AnimationBuilderManager::updateFrame(1.f / 60);
    }
    EXPECT_TRUE(pending.empty());

    ASSERT_TRUE(AnimationBuilderManager::play("s", "t", "a", LoopFlag::Default, nullptr, 0.f,
                                              nullptr, 1.f));
    auto* root = AnimationBuilderManager::getAnimeData("s");
    for (int i = 0; i < 3 && pending.empty(); ++i) {
        // Calls the root directly and not updateFrame, whose flush at the end would empty the
        // collection before the test could look at it.
        root->onUpdate(1.f / 60);
    }
    EXPECT_EQ(pending.count("s1"), 1u);
    AnimationBuilderManager::suspendUpdate();
    // No timeline moves while suspended, so the flush is what empties the request left over from
    // the direct updates.
    AnimationBuilderManager::updateFrame(1.f / 60);
    AnimationBuilderManager::resumeUpdate();
    EXPECT_TRUE(pending.empty());
    // This test has no fixture to clean up, so the layer has to go before the local controller and
    // parent it points to are destroyed.
    AnimationBuilderManager::removeAllLayer();
}

}  // namespace
