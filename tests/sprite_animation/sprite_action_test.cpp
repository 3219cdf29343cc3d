// Atlas regions and anchors, the action model and its step timing, and action maps built from
// file documents, on the CPU alone: the layer images named here do not exist, so no texture is
// loaded.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <string>

#include "animation/file_cache.h"
#include "engine/file_utils.h"
#include "platform/log.h"
#include "sprite_animation/sprite_action.h"
#include "sprite_animation/sprite_action_map.h"
#include "sprite_animation/uv_cache_loader.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::SpriteAnimation {
namespace {

// Factor from a step's "duration" to the time the action stores: 2 × kScale is about 1/15, the
// value StepTiming expects.
constexpr float kScale = 0.033333335f;

// A syntax error fails the running test but does not stop it: the caller still gets a value, so
// later failures may only follow from the parse error printed first.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// Both fragments must occur in the same captured line, in either order. That ties a message to the
// document it is about, so a warning naming another file does not count.
bool logged(const std::vector<platform::LogLine>& lines, const std::string& a,
            const std::string& b) {
    return std::any_of(lines.begin(), lines.end(), [&](const platform::LogLine& line) {
        return line.text.find(a) != std::string::npos && line.text.find(b) != std::string::npos;
    });
}

// Points the process-wide resource root at the fixtures, so that relative names such as
// "battery/battery.json" resolve, and puts it back afterwards.
class SpriteActionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be read before the next statement overwrites it; TearDown restores this value for
        // tests outside the fixture.
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(MOX_SOURCE_DIR
                                                     "/tests/sprite_animation/fixtures");
    }
    void TearDown() override {
        // The file cache is shared by the whole process, so atlases preset by one test would
        // otherwise still answer under their names in the next.
        FileCache::sharedFileCache()->clean();
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
    }
    // An atlas entered in the file cache under name.
    std::unique_ptr<UVLoader> atlas(const char* name, const std::string& text) {
        // The preset must come before load(), which asks for the same name. The size is passed
        // explicitly and leaves out the terminating zero.
        FileCache::sharedFileCache()->presetFile(name, text.data(),
                                                 static_cast<unsigned>(text.size()));
        auto loader = std::make_unique<UVLoader>(false);
        EXPECT_TRUE(loader->load(name));
        return loader;
    }
    std::string savedRoot_;
};

// In "r" a 30 × 40 region sits at (2, 4) inside a 34 × 48 source, so the source centre is (17,
// 24), or (15, 20) within the region. The other entries each leave something out or go out of
// range.
const char* const kAtlas = R"({
  "frames": {
    "r":       {"frame": {"x": 10, "y": 20, "w": 30, "h": 40},
                "spriteSourceSize": {"x": 2, "y": 4, "w": 30, "h": 40},
                "sourceSize": {"w": 34, "h": 48}},
    "zero":    {"frame": {"x": 5, "y": 5, "w": 0, "h": 0}, "sourceSize": {"w": 8, "h": 8}},
    "noframe": {"sourceSize": {"w": 8, "h": 8}},
    "huge":    {"frame": {"x": 1e6, "y": -40000.7, "w": 70000, "h": 3.9},
                "sourceSize": {"w": 1e9, "h": 2}},
    "glue":    {"frame": {"x": -51, "y": -1, "w": 48, "h": 48},
                "spriteSourceSize": {"x": -51, "y": -1, "w": 48, "h": 48},
                "sourceSize": {"w": 48, "h": 48}, "rotated": true}
  },
  "meta": {"size": {"w": 128, "h": 64}}
})";

// One step per region name (and offset) over the test atlas.
TEST_F(SpriteActionTest, RegionsAndAnchorsOfEachLayer) {
    auto loader = atlas("t/atlas.json", kAtlas);
    ASSERT_EQ(loader->regionCount(), 5u);
    EXPECT_EQ(loader->getAtlasSize(), (TPoint<float>{128, 64}));
    // The key is the string a layer gives as "image". The map holds a plain pointer, so the loader
    // has to outlive it.
    const AtlasMap atlases{{"atlas.png", loader.get()}};

    struct Case {
        const char* layer;
        int16_t x, y, w, h, anchorX, anchorY;
        uint8_t rotated;
        const char* why;
    };
    // Anchors are 1/256 fractions of the region. An offset is subtracted from the centre: for [3,
    // -4], (15 - 3) / 30 × 256 = 102.4 gives 102 and (20 + 4) / 40 × 256 = 153.6 gives 153. "huge"
    // shows that the division uses the unrounded height: 1 / 3.9 × 256 gives 65, whereas the
    // stored height 3 would give 85. For "glue" the result 128 is 24 / 48 × 256, so its trim
    // offset of -51 does not enter.
    const Case cases[] = {
        {R"({"image": "atlas.png", "uv": "r"})", 10, 20, 30, 40, 128, 128, 0,
         "trunc((17 - 2) / 30 * 256), trunc((24 - 4) / 40 * 256)"},
        {R"({"image": "atlas.png", "uv": "r", "offset": [3, -4]})", 10, 20, 30, 40, 102, 153, 0,
         "the offset moves the untrimmed centre"},
        {R"({"image": "atlas.png", "uv": "zero"})", 5, 5, 0, 0, 0, 0, 0,
         "a zero-size region has anchor 0"},
        {R"({"image": "atlas.png", "uv": "noframe"})", 0, 0, 0, 0, 0, 0, 0,
         "an entry without frame has anchor 0"},
        {R"({"image": "atlas.png", "uv": "huge"})", 32767, 32767, 32767, 3, 32767, 65, 0,
         "regions and anchors saturate at the int16 range"},
        {R"({"image": "atlas.png", "uv": "r", "offset": [1e9, -1e9]})", 10, 20, 30, 40, -32768,
         32767, 0, "huge offsets saturate"},
        {R"({"image": "atlas.png", "uv": "glue"})", 51, 1, 48, 48, 128, 128, 1,
         "negative origins are background positions"},
        {R"({"image": "atlas.png", "uv": "absent"})", 0, 0, 0, 0, 0, 0, 0,
         "an unknown region is empty"},
        {R"({"image": "other.png", "uv": "r"})", 0, 0, 0, 0, 0, 0, 0, "no atlas for the image"},
    };
    for (const Case& c : cases) {
        // The layer object stands directly in the step array: a step without a "layer" list is
        // read as its own single layer.
        const Json::Value steps = parse(std::string("[") + c.layer + "]");
        SpriteAction action;
        action.parseSpriteFrames(Json::Value(Json::objectValue), steps, atlases, kScale,
                                 "t/anim.json");
        // Guards the index below. Being an ASSERT, it ends the whole test, so the remaining cases
        // do not run after a failure here.
        ASSERT_EQ(action.frames().size(), 1u) << c.why;
        const SpriteFrame& f = action.frames()[0];
        EXPECT_EQ(f.x, c.x) << c.why;
        EXPECT_EQ(f.y, c.y) << c.why;
        EXPECT_EQ(f.width, c.w) << c.why;
        EXPECT_EQ(f.height, c.h) << c.why;
        EXPECT_EQ(f.anchorX, c.anchorX) << c.why;
        EXPECT_EQ(f.anchorY, c.anchorY) << c.why;
        EXPECT_EQ(f.rotated, c.rotated) << c.why;
        EXPECT_EQ(f.texture, nullptr);
    }
}

// The packer's real output: trimmed, rotated and shared regions.
TEST_F(SpriteActionTest, FreeTexPackerAtlas) {
    UVLoader loader(false);
    ASSERT_TRUE(loader.load("battery/battery.json"));
    EXPECT_EQ(loader.regionCount(), 11u);
    EXPECT_EQ(loader.getAtlasSize(), (TPoint<float>{158, 139}));
    // This image is trimmed on the left: 42 of its 48 columns are kept, starting at column 6. The
    // anchor check at the end of the test relies on these numbers.
    const UVLoader::PackerData* empty = loader.getPackerData("battery-level-0");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->frame, (TRect<float>{1, 1, 42, 48}));
    EXPECT_EQ(empty->spriteSourceSize.x, 6.f);
    const UVLoader::PackerData* l50 = loader.getPackerData("battery-level-50");
    const UVLoader::PackerData* l60 = loader.getPackerData("battery-level-60");
    ASSERT_TRUE(l50 != nullptr && l60 != nullptr);
    EXPECT_EQ(l50->frame, l60->frame) << "identical images share one region";
    int rotated = 0;
    // Levels 0 to 100 in tens make 11 names, the same number as regionCount(), so the loop looks
    // up every region the atlas holds.
    for (int level = 0; level <= 100; level += 10) {
        const std::string name = "battery-level-" + std::to_string(level);
        ASSERT_NE(loader.getPackerData(name.c_str()), nullptr) << name;
        rotated += loader.getPackerData(name.c_str())->rotated ? 1 : 0;
    }
    EXPECT_EQ(rotated, 3);

    const AtlasMap atlases{{"battery.png", &loader}};
    SpriteAction action;
    action.parseSpriteFrames(Json::Value(Json::objectValue),
                             parse(R"([{"image": "battery.png", "uv": "battery-level-0"}])"),
                             atlases, kScale, "battery/anim.json");
    ASSERT_EQ(action.frames().size(), 1u);
    EXPECT_EQ(action.frames()[0].anchorX, 109) << "trunc((24 - 6) / 42 * 256)";
    // The height is not trimmed: 24 / 48 × 256 = 128.
    EXPECT_EQ(action.frames()[0].anchorY, 128);
    EXPECT_EQ(action.frames()[0].sourceWidth, 48.f);
}

// Loaders are kept per (project, item): two items naming one atlas parse it twice, and the
// project's release drops both.
TEST_F(SpriteActionTest, AtlasCachePerProjectAndItem) {
    // All four values are equal empty objects, so the cache can tell them apart only by identity.
    // They have to be separate variables that stay in place until the releases below.
    const Json::Value project(Json::objectValue);
    const Json::Value other(Json::objectValue);
    const Json::Value itemA(Json::objectValue);
    const Json::Value itemB(Json::objectValue);
    // The count is global to the process, so the checks compare against this starting value and
    // not against zero.
    const size_t before = UVCacheLoader::getParsedUVCount();
    UVLoader* a = UVCacheLoader::loadPackerJson("battery/battery.json", project, itemA, false);
    UVLoader* b = UVCacheLoader::loadPackerJson("battery/battery.json", project, itemB, false);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_NE(a, b) << "keyed by item, not by path";
    EXPECT_EQ(UVCacheLoader::loadPackerJson("glue/arrows.json", project, itemA, false), a)
        << "the item's loader is found whatever path is asked";
    // No loader comes back, yet an entry for the project remains: the count rises by two for a and
    // b only, while releasing `other` further down still answers true.
    EXPECT_EQ(UVCacheLoader::loadPackerJson("missing.json", other, itemA, false), nullptr);
    EXPECT_EQ(UVCacheLoader::getParsedUVCount(), before + 2) << "a failed load keeps its project";

    EXPECT_TRUE(UVCacheLoader::releasePackerJson(project));
    // The first release removed the project's entry, so a second one finds nothing and reports
    // false.
    EXPECT_FALSE(UVCacheLoader::releasePackerJson(project));
    EXPECT_TRUE(UVCacheLoader::releasePackerJson(other));
    EXPECT_EQ(UVCacheLoader::getParsedUVCount(), before);
}

TEST_F(SpriteActionTest, StepTiming) {
    SpriteAction action;
    // Steps without layers still produce one frame each. Three durations of 2 come to 6 × kScale,
    // which is the 0.2 expected as total.
    action.parseSpriteFrames(Json::Value(Json::objectValue),
                             parse(R"([{"duration": 2}, {"duration": 2}, {"duration": 2}])"), {},
                             kScale, "t/anim.json");
    ASSERT_EQ(action.durations().size(), 3u);
    EXPECT_FLOAT_EQ(action.durations()[0], 1.f / 15.f);
    EXPECT_FLOAT_EQ(action.total(), 0.2f);
    EXPECT_EQ(action.layers(), 1);

    struct Case {
        bool loop;
        float elapsed;
        uint16_t step;
        uint16_t next;
        bool finished;
        const char* why;
    };
    // The elapsed time is counted from the start of the given step, and each step lasts 1/15.
    // Reaching the duration exactly is enough to advance, as the 1/15 row shows. The last row is
    // finished even with nothing elapsed, because step 7 lies beyond the three steps and is
    // brought back to index 2.
    const Case cases[] = {
        {true, 0.f, 0, 0, false, "nothing elapsed"},
        {true, 0.1f, 0, 1, false, "at most one step per call"},
        {true, 1.f / 15.f, 1, 2, false, "the duration reached"},
        {true, 0.1f, 2, 0, false, "a looping action starts again"},
        {false, 0.1f, 2, 2, true, "a non-looping action stays on its last step"},
        {false, 0.f, 2, 2, false, "the last step before its time"},
        {false, 0.f, 7, 2, true, "past the end"},
    };
    for (const Case& c : cases) {
        action.setLoop(c.loop);
        // Starts as the opposite of the expected answer, so a call that leaves the output
        // unwritten fails the check.
        bool finished = !c.finished;
        float duration = -1.f;
        EXPECT_EQ(action.getNextFrameIndex(c.elapsed, c.step, finished, duration), c.next) << c.why;
        EXPECT_EQ(finished, c.finished) << c.why;
    }
    // With one layer per step, the step index and the index into frames() are the same.
    EXPECT_EQ(action.getSpriteFrame(1), &action.frames()[1]);
    EXPECT_EQ(action.getSpriteFrame(9), &action.frames()[2]) << "past the end: the last step";

    // An action that was never parsed must be harmless to play: it is finished at once, stays at
    // index 0 and has no frame to hand out.
    SpriteAction empty;
    bool finished = false;
    float duration = 0.f;
    EXPECT_EQ(empty.getNextFrameIndex(1.f, 0, finished, duration), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(empty.getSpriteFrame(0), nullptr);
}

TEST_F(SpriteActionTest, ActionMapsOfBothForms) {
    // The document carries both forms. The top-level "frame" list becomes one action named "__",
    // which loops although no "loop" is given; named actions default the other way.
    const Json::Value single = parse(R"({"frame": [{"duration": 1}, {"duration": 1}],
                                         "action": {"x": {"frame": [{}]}}})");
    auto map = SpriteActionMap::build(single, {}, kScale, "t/single.json");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 1u) << "\"frame\" wins over \"action\"";
    SpriteAction* only = map->getAction("__");
    ASSERT_NE(only, nullptr);
    EXPECT_TRUE(only->isLoop());
    EXPECT_EQ(map->getFirst(), only);

    const Json::Value multi = parse(R"({"action": {
        "walk": {"loop": true, "frame": [{"layer": [{}, {}, {}]}]},
        "idle": {"frame": [{"layer": [{}, {}]}, {"layer": [{}]}]},
        "": {"frame": [{}]}}})");
    // Capturing starts just before the build and stops right after it, so the lines searched below
    // come from this document alone.
    platform::logCaptureStart();
    map = SpriteActionMap::build(multi, {}, kScale, "t/multi.json");
    const auto lines = platform::logCaptureStop();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 2u) << "the empty name is rejected (and its action deleted)";
    EXPECT_TRUE(logged(lines, "t/multi.json", "dropped"));
    EXPECT_EQ(map->getFirst(), map->getAction("idle")) << "members come in name order";
    EXPECT_FALSE(map->getAction("idle")->isLoop()) << "loop defaults to false";
    EXPECT_EQ(map->getAction("idle")->layers(), 2) << "fixed by the first step";
    // Each step takes as many frames as the first step has layers: 2 steps × 2 layers = 4,
    // although the second step lists only one layer.
    EXPECT_EQ(map->getAction("idle")->frames().size(), 4u);
    // The maximum runs over all actions: "walk" has three layers and "idle" two.
    EXPECT_EQ(map->getMaxLayerSize(), 3);

    // A document with neither "frame" nor "action" gives no map at all, rather than an empty one.
    EXPECT_EQ(SpriteActionMap::build(parse(R"({"imageList": {}})"), {}, kScale, "t/n.json"),
              nullptr);
    // A local object will do because both calls must refuse it; if the map kept its address, the
    // pointer would dangle once this scope ends.
    SpriteAction rejected;
    EXPECT_FALSE(map->setAction("walk", &rejected)) << "an existing name keeps its action";
    EXPECT_FALSE(map->setAction(nullptr, &rejected));
}

// Layer and step counts are bounded so that a small file cannot allocate gigabytes.
TEST_F(SpriteActionTest, LayerAndStepBounds) {
    struct Case {
        unsigned layers;
        unsigned steps;
        unsigned expectedLayers;
        size_t expectedSteps;
    };
    // Each row exceeds one limit: layers per step, frames in total, steps. In the second, 255 ×
    // 5000 = 1275000 frames are asked for, and the step count is cut to the whole steps that fit,
    // kMaxFrames / 255 rounded down.
    const Case cases[] = {
        {300, 2, 255, 2},
        {255, 5000, 255, SpriteAction::kMaxFrames / 255},
        {1, 70000, 1, SpriteAction::kMaxSteps},
    };
    for (const Case& c : cases) {
        Json::Value first(Json::objectValue);
        Json::Value& layers = first["layer"];
        for (unsigned l = 0; l < c.layers; ++l) {
            layers.append(Json::Value(Json::objectValue));
        }
        // Removing the list makes the step its own single layer, so the third row also covers the
        // form without "layer". The reference `layers` must not be used after this.
        if (c.layers == 1) {
            first.removeMember("layer");
        }
        Json::Value steps(Json::arrayValue);
        // append() stores a copy, so the first step has to be complete by now. The later steps can
        // stay empty because the first one fixes the layer count.
        steps.append(first);
        for (unsigned s = 1; s < c.steps; ++s) {
            steps.append(Json::Value(Json::objectValue));
        }
        platform::logCaptureStart();
        SpriteAction action;
        action.parseSpriteFrames(Json::Value(Json::objectValue), steps, {}, kScale, "t/big.json");
        const auto lines = platform::logCaptureStop();
        EXPECT_EQ(action.layers(), c.expectedLayers);
        EXPECT_EQ(action.stepCount(), c.expectedSteps);
        // Durations are cut together with the steps; a longer or shorter list would no longer
        // match them index by index.
        EXPECT_EQ(action.durations().size(), c.expectedSteps);
        EXPECT_LE(action.frames().size(), SpriteAction::kMaxFrames);
        // Cutting must not be silent: every row goes over a limit, so each one has to log a
        // message naming the document.
        EXPECT_TRUE(logged(lines, "t/big.json", "only the first")) << c.layers << "×" << c.steps;
    }
}

}  // namespace
}  // namespace AnimationBuilder::SpriteAnimation
