// The sprite-animation node on a GLES2 context: the shared file cache and its reference
// counts, step timing through update(), layers, suspension, sizes, broken files, and golden
// frames of packer-made atlases. The frame is 320 × 480 pixels over the 320 × 480 design space;
// nodes hang under a root flipped as a layer's is (origin top-left, y down).
//
// Each case works in a folder of its own holding a copy of the fixtures (ctest runs the cases
// at once), with the resource root pointing there.
//
// Tolerances: Mesa's llvmpipe renders these frames bit-exactly from run to run; a channel delta
// of 2 absorbs the rounding of linear filtering and blending on other Mesa drivers.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/file_cache.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "platform/log.h"
#include "render/runtime_hooks.h"
#include "render/sprite_base.h"
#include "render/texture_cache.h"
#include "sprite_animation/sa_sprite.h"
#include "sprite_animation/sprite_action.h"
#include "sprite_animation/sprite_action_map.h"
#include "sprite_animation/uv_cache_loader.h"
#include "sprite_animation/uv_loader.h"
#include "tests/support/gl_scene.h"
#include "tests/support/golden.h"

namespace AnimationBuilder::SpriteAnimation {
namespace {

namespace fs = std::filesystem;
using stage::Rect;
using stage::Size;

constexpr int kWidth = 320;
constexpr int kHeight = 480;

// The manager's update list, as the hooks see it.
std::vector<GL2::NodeBase*>& updateList() {
    // Holds plain pointers and owns nothing. It is a function-local static because the hook
    // lambdas capture nothing and need a place they can reach from anywhere.
    static std::vector<GL2::NodeBase*> list;
    return list;
}

// Both texts must occur in the same line, so a file name in one message and a fault in another do
// not count as a match.
bool logged(const std::vector<platform::LogLine>& lines, const std::string& a,
            const std::string& b) {
    return std::any_of(lines.begin(), lines.end(), [&](const platform::LogLine& line) {
        return line.text.find(a) != std::string::npos && line.text.find(b) != std::string::npos;
    });
}

// Gives each case a private resource root, a recording update list and a flipped layer, then
// checks at the end that nothing is left over. Cases normally add nodes through node(), which the
// fixture owns, and drive time by calling update() with made-up clock values, so no real time is
// involved.
class SASpriteGlTest : public moxtest::GlSceneTest {
  protected:
    SASpriteGlTest() : GlSceneTest(kWidth, kHeight) {}
    void SetUp() override {
        GlSceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // A light backdrop: the symbolic icons are dark.
        stage::Renderer::shared().setClearColor(0.75f, 0.75f, 0.75f, 1);

        dir_ = moxtest::freshCaseDir("sa");
        const fs::path fixtures = fs::path(MOX_SOURCE_DIR) / "tests/sprite_animation/fixtures";
        fs::copy(fixtures, dir_, fs::copy_options::recursive);
        fs::create_directories(dir_ / "Content/glue");
        // The glue fixtures end up in two places, because they are reached both by a path from the
        // root, "glue/arrows.json", and through the content folder.
        fs::copy(fixtures / "glue", dir_ / "Content/glue", fs::copy_options::recursive);
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        // Taken before a case loads anything, this is the baseline for the leak check in TearDown.
        liveAtStart_ = stage::Texture::liveCount();

        updateList().clear();
        GL2::RuntimeHooks hooks;
        // Adding does not look for duplicates, so a node that registers twice shows as two
        // entries. Removing tolerates a node that is not listed and erases one entry at most.
        hooks.addUpdate = [](GL2::NodeBase& node) { updateList().push_back(&node); };
        hooks.removeUpdate = [](GL2::NodeBase& node) {
            auto& list = updateList();
            if (const auto it = std::find(list.begin(), list.end(), &node); it != list.end()) {
                list.erase(it);
            }
        };
        GL2::setRuntimeHooks(hooks);

        // With the origin at the top and y negated, a node at layer y 100 is drawn at 480 − 100 =
        // 380 in the engine's upward coordinates, which is 100 pixels below the top edge.
        layer_.setPosition(0, 480);
        layer_.setScaleY(-1.f);
        root_.addChild(&layer_, 0);
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        // The order of the steps from here on matters. Nodes must go while the hooks are still
        // installed, or their removal would not reach the list checked below. The file cache, the
        // autorelease pool and the texture cache are emptied after that, because each may still
        // hold textures, and only then is the live count comparable with the baseline.
        root_.removeChild(&layer_, false);
        nodes_.clear();
        EXPECT_EQ(SASprite::getCachedFileCount(), 0u) << "files left in the cache";
        EXPECT_TRUE(updateList().empty()) << "nodes left in the update list";
        GL2::setRuntimeHooks(GL2::RuntimeHooks{});
        FileCache::sharedFileCache()->clean();
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
        GL2::TextureCache::cleanTexture();
        EXPECT_EQ(stage::Texture::liveCount(), liveAtStart_) << "textures leaked";
        GlSceneTest::TearDown();
    }

    // A node on the layer at a layer position, playing file's action.
    SASprite& node(const char* file, const char* action, float x = 160, float y = 240) {
        nodes_.push_back(std::make_unique<SASprite>());
        SASprite& sa = *nodes_.back();
        sa.engineNode.setPosition(x, y);
        layer_.addChild(&sa.engineNode, 0);
        sa.setSpriteAnimeFile(file);
        sa.setAction(action);
        sa.start();
        return sa;
    }

    // Creates missing folders and replaces an existing file. A file has to be written before it is
    // first loaded, since nodes share the parsed copy in the cache. Binary mode keeps the bytes
    // exactly as given.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    platform::RgbaImage render() { return GlSceneTest::render(root_); }

    fs::path dir_;
    std::string savedRoot_;
    size_t liveAtStart_ = 0;
    stage::Node root_;
    stage::Node layer_;
    // Declared after the layer, so these are destroyed before it if a case ends without the clear
    // in TearDown.
    std::vector<std::unique_ptr<SASprite>> nodes_;
};

const moxtest::GoldenTolerance kTolerance{2, 0, 255.0};

// Region shown by layer sprite l.
Rect regionOf(const SASprite& sa, unsigned l) {
    return sa.getLayerSprite(l)->getSprite().textureRect();
}

Rect frameRegion(const SpriteFrame& f) {
    return Rect(f.x, f.y, f.width, f.height);
}

// ---- The file cache --------------------------------------------------------------------------

// Two nodes and two projects share one file; it goes with the last of them.
TEST_F(SASpriteGlTest, ReferenceCountsOfSharedFiles) {
    const char* charge = "anim/charge.json";
    auto a = std::make_unique<SASprite>();
    auto b = std::make_unique<SASprite>();
    int projectOne = -1;
    int projectTwo = -1;
    const int index = SASprite::cacheSpriteAnimeFile(charge, true, true);  // project one
    projectOne = index;
    ASSERT_GT(index, 0);

    struct Step {
        const char* what;
        std::function<void()> run;
        int count;  // of charge.json; 0 = gone
    };
    // Three rows deserve attention. A leading slash leads to the same entry, setting the file a
    // node already has takes no second reference, and passing false as the second argument of the
    // look-up takes none at all, so it must not be paired with a release.
    const Step steps[] = {
        {"project one pre-loads (new file: its own reference)", [] {}, 1},
        {"node A takes the file", [&] { a->setSpriteAnimeFile(charge); }, 2},
        {"node B names it with a leading /", [&] { b->setSpriteAnimeFile("/anim/charge.json"); },
         3},
        {"node B again: nothing changes", [&] { b->setSpriteAnimeFile(charge); }, 3},
        {"project two pre-loads the cached file",
         [&] { projectTwo = SASprite::cacheSpriteAnimeFile(charge, true, true); }, 4},
        {"a look-up without reference",
         [&] { SASprite::cacheSpriteAnimeFile(charge, false, false); }, 4},
        {"project one goes", [&] { SASprite::releaseCacheSpriteAnimeFile(charge, projectOne); }, 3},
        {"node A goes", [&] { a.reset(); }, 2},
        {"node B switches file", [&] { b->setSpriteAnimeFile("anim/multi.json"); }, 1},
        {"project two goes", [&] { SASprite::releaseCacheSpriteAnimeFile(charge, projectTwo); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        // Asking for the count of an index whose entry has gone gives 0, while asking for the path
        // gives -1. The test relies on both after the last row.
        EXPECT_EQ(SASprite::getCacheReferenceCount(index), step.count) << step.what;
        EXPECT_EQ(SASprite::getCachedIndex(charge), step.count > 0 ? index : -1) << step.what;
    }
    EXPECT_EQ(projectTwo, index);
    EXPECT_EQ(b->getFileIndex(), SASprite::getCachedIndex("anim/multi.json"));
    EXPECT_EQ(SASprite::getCachedFileCount(), 1u);
    b.reset();
    EXPECT_EQ(SASprite::getCachedFileCount(), 0u);
    EXPECT_EQ(SASprite::getCachedIndex("anim/multi.json"), -1);

    // A file parsed again after it went gets a new index.
    const int again = SASprite::cacheSpriteAnimeFile(charge, true, false);
    // Indices are not handed out again, so an index kept from the old entry cannot reach the newly
    // parsed one.
    EXPECT_GT(again, index);
    SASprite::releaseCacheSpriteAnimeFile(charge, again);
}

// Separates two failures. A missing file yields -1 and leaves no entry. A file that parses but has
// no actions yields a real index holding a reference that must be released, yet its action map is
// null, so a valid index alone does not promise a map.
TEST_F(SASpriteGlTest, FilesWithoutActionsAndMissingFiles) {
    write("bad/empty.json", R"({"imageList": {"file": []}})");
    platform::logCaptureStart();
    EXPECT_EQ(SASprite::cacheSpriteAnimeFile("bad/missing.json", true, false), -1);
    const int empty = SASprite::cacheSpriteAnimeFile("bad/empty.json", true, false);
    const int noFolder = SASprite::cacheSpriteAnimeFile("noslash.json", true, false);
    const auto lines = platform::logCaptureStop();
    EXPECT_TRUE(logged(lines, "bad/missing.json", "does not exist"));
    EXPECT_EQ(SASprite::getCachedIndex("bad/missing.json"), -1) << "no trace of a missing file";
    ASSERT_GT(empty, 0);
    EXPECT_EQ(SASprite::getCachedActionMap(empty), nullptr);
    EXPECT_EQ(SASprite::getCacheReferenceCount(empty), 1) << "an entry release can drop";
    EXPECT_EQ(noFolder, -1) << "noslash.json does not exist";

    SASprite sa;
    sa.setSpriteAnimeFile("bad/empty.json");
    EXPECT_EQ(sa.getLayerSpriteCount(), 0) << "no actions: no sprites";
    // A node without sprites accepts an action name and updates without doing anything.
    sa.setAction("__");
    sa.update(100);
    // Two references exist here, the one from pre-loading and the node's. Releasing the first
    // leaves 1.
    SASprite::releaseCacheSpriteAnimeFile("bad/empty.json", empty);
    EXPECT_EQ(SASprite::getCacheReferenceCount(empty), 1) << "the node's reference";
    // The old file is released even though the new one cannot be loaded, so a failed switch leaves
    // the node with no file, not with its previous one.
    sa.setSpriteAnimeFile("bad/missing.json");
    EXPECT_EQ(sa.getFileIndex(), -1);
    EXPECT_EQ(SASprite::getCachedIndex("bad/empty.json"), -1) << "released by the switch";
    EXPECT_FALSE(sa.isUpdateRequired());
}

// ---- Playing ---------------------------------------------------------------------------------

TEST_F(SASpriteGlTest, OneStepPerUpdateAndLooping) {
    SASprite& sa = node("anim/charge.json", "__");
    EXPECT_TRUE(sa.isUpdateRequired());
    ASSERT_EQ(updateList().size(), 1u);
    const SpriteAction* action = sa.getCurrentAction();
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->stepCount(), 6u);
    auto shows = [&](uint16_t step) {
        // Frames lie in one array, step after step. This action has a single layer, so the step
        // number is also the frame index.
        return (regionOf(sa, 0) == frameRegion(action->frames()[step]));
    };
    EXPECT_TRUE(shows(0)) << "setAction shows step 0 at once";

    // Durations 2 (1/30 s units): about 67 ms a step; the clock restarts on each change.
    struct Tick {
        unsigned long long now;
        uint16_t step;
    };
    // The first update only starts the clock. A step lasts 2/30 s, about 66.7 ms: 1066 is too
    // early, 1067 gives step 1 and restarts the clock there, and 1134 is 67 ms later. The jump to
    // 9000 spans many durations but still advances one step, from 2 to 3; missed time is not made
    // up. At 9300 the action wraps from step 5 to 0.
    const Tick ticks[] = {{1000, 0}, {1066, 0}, {1067, 1}, {1100, 1}, {1134, 2},
                          {9000, 3}, {9001, 3}, {9100, 4}, {9200, 5}, {9300, 0}};
    for (const Tick& t : ticks) {
        sa.update(t.now);
        EXPECT_EQ(sa.getStep(), t.step) << "at " << t.now;
        EXPECT_TRUE(shows(t.step)) << "at " << t.now;
        EXPECT_TRUE(sa.isPlaying());
    }
    EXPECT_TRUE(sa.getLayerSprite(0)->getSprite().isTextureRectRotated() ==
                (action->frames()[0].rotated != 0));
}

TEST_F(SASpriteGlTest, SpeedScalesElapsedTime) {
    struct Case {
        float speed;
        unsigned long long stepAfter;  // ms until the first step change
    };
    // The 66.7 ms step is divided by the speed: 33.3 ms at speed 2, first passed at a whole 34,
    // and 133.3 ms at 0.5, first passed at 134. The update one millisecond earlier pins the
    // boundary from below.
    for (const Case c : {Case{2.f, 34}, Case{0.5f, 134}}) {
        SASprite& sa = node("anim/charge.json", "__");
        sa.setSpeed(c.speed);
        sa.update(1000);
        sa.update(1000 + c.stepAfter - 1);
        EXPECT_EQ(sa.getStep(), 0) << "speed " << c.speed;
        sa.update(1000 + c.stepAfter);
        EXPECT_EQ(sa.getStep(), 1) << "speed " << c.speed;
    }
    SASprite& still = node("anim/charge.json", "__");
    still.setSpeed(0.f);
    for (unsigned long long now : {1000ull, 5000ull, 100000ull}) {
        still.update(now);
    }
    EXPECT_EQ(still.getStep(), 0) << "speed 0 never advances";
}

TEST_F(SASpriteGlTest, NonLoopingActionStopsOnItsLastStep) {
    SASprite& sa = node("anim/multi.json", "blink");
    sa.update(1000);
    sa.update(1067);
    EXPECT_EQ(sa.getStep(), 1);
    EXPECT_TRUE(sa.isPlaying());
    // The last step is held for its full duration before the action counts as finished; reaching
    // it at 1067 is not the end. Afterwards the step stays put, so the last picture remains
    // visible.
    sa.update(1134);
    EXPECT_EQ(sa.getStep(), 1);
    EXPECT_FALSE(sa.isPlaying()) << "finished";
    sa.update(5000);
    EXPECT_EQ(sa.getStep(), 1);
    EXPECT_TRUE(sa.isUpdateRequired()) << "stays listed; updates return early";

    sa.setAction("blink");
    EXPECT_EQ(sa.getStep(), 0) << "the same name restarts it";
    EXPECT_TRUE(sa.isPlaying());
    // An unknown name leaves the current action in place. The comparison below is by pointer: the
    // node refers to the action inside the cached map and holds no copy.
    sa.setAction("no such action");
    EXPECT_STREQ(sa.getCurrentAction() == nullptr ? "" : "kept", "kept");
    EXPECT_EQ(sa.getCurrentAction(),
              SASprite::getCachedActionMap(sa.getFileIndex())->getAction("blink"));
}

TEST_F(SASpriteGlTest, SpritesBeyondTheActionsLayersAreHidden) {
    SASprite& sa = node("anim/multi.json", "blink");
    // The number of sprites comes from the file's widest action and not from the one playing.
    // Changing actions therefore shows or hides existing sprites, and pointers from
    // getLayerSprite() do not have to be fetched again.
    ASSERT_EQ(sa.getLayerSpriteCount(), 3) << "the widest action has three layers";
    struct Case {
        const char* action;
        bool visible[3];
    };
    // The order matters: "charge" follows "trio", so sprites that were just visible have to be
    // hidden again.
    const Case cases[] = {
        {"blink", {true, true, false}},
        {"trio", {true, true, true}},
        {"charge", {true, false, false}},
    };
    for (const Case& c : cases) {
        sa.setAction(c.action);
        for (unsigned l = 0; l < 3; ++l) {
            EXPECT_EQ(sa.getLayerSprite(l)->engineNode.isVisible(), c.visible[l])
                << c.action << " layer " << l;
        }
    }
}

TEST_F(SASpriteGlTest, SetActionShowsStepZeroAtOnceUnlessSuspended) {
    // Built by hand because node() would also start the sprite, and the first half of this test is
    // about one that was never started.
    nodes_.push_back(std::make_unique<SASprite>());
    SASprite& sa = *nodes_.back();
    sa.setSpriteAnimeFile("anim/multi.json");
    EXPECT_FALSE(sa.isStarted());
    EXPECT_FALSE(sa.isPlaying()) << "not before setAction";
    const SpriteActionMap* map = SASprite::getCachedActionMap(sa.getFileIndex());
    const SpriteAction* trio = map->getAction("trio");
    sa.setAction("trio");
    // Index 2 is the third layer of step 0, since the three layers of a step lie side by side in
    // the array.
    EXPECT_TRUE((regionOf(sa, 2) == frameRegion(trio->frames()[2])))
        << "shown although never started";
    sa.update(1000);
    EXPECT_EQ(sa.getStep(), 0) << "frame updates wait for the start";

    sa.suspend();
    const SpriteAction* blink = map->getAction("blink");
    // On a suspended node the new action is remembered but not shown. Neither start() nor an
    // update changes that; the first update after resume() brings the picture and the visibility
    // of the third sprite up to date.
    sa.setAction("blink");
    EXPECT_TRUE((regionOf(sa, 0) == frameRegion(trio->frames()[0])))
        << "nothing changes on a suspended node";
    sa.start();
    sa.update(2000);
    EXPECT_TRUE((regionOf(sa, 0) == frameRegion(trio->frames()[0])));
    sa.resume();
    sa.update(2001);
    EXPECT_TRUE((regionOf(sa, 0) == frameRegion(blink->frames()[0])));
    EXPECT_FALSE(sa.getLayerSprite(2)->engineNode.isVisible());

    // Suspended time counts once resumed: the step ends at the first update after.
    sa.suspend();
    sa.update(2500);
    EXPECT_EQ(sa.getStep(), 0);
    sa.resume();
    // The clock was last set at 2001 and the update at 2500 was ignored, so 500 ms have passed,
    // far more than the step needs. Suspending holds the picture but does not stop the clock.
    sa.update(2501);
    EXPECT_EQ(sa.getStep(), 1);
}

TEST_F(SASpriteGlTest, SizesOfTheAction) {
    SASprite empty;
    EXPECT_EQ(empty.getOriginSize(), Size(0, 0));
    EXPECT_EQ(empty.getOriginalBoundingSizeOfAction(), Size(0, 0));
    empty.setSize(Size(10, 10));  // no sprites: nothing to do

    SASprite& sa = node("anim/multi.json", "blink");
    EXPECT_EQ(sa.getOriginSize(), Size(48, 48)) << "the untrimmed icon";
    EXPECT_EQ(sa.getOriginalBoundingSizeOfAction(), Size(48, 48));
    const Size before = sa.getLayerSprite(0)->getSize();
    sa.setSize(Size(96, 24));
    // The requested size is relative to the untrimmed 48 × 48 image: 96 / 48 = 2 across and 24 /
    // 48 = 0.5 down. These factors are applied to the trimmed sprite, which keeps its share of the
    // whole.
    EXPECT_EQ(sa.getLayerSprite(0)->getSize(), Size(before.width * 2, before.height * 0.5f));
    // The size is lost although the step does not change, so a caller that wants a lasting size
    // has to set it again after each update.
    sa.update(1000);
    EXPECT_EQ(sa.getLayerSprite(0)->getSize(), before) << "an update resets the region size";

    write("bad/flat.json", R"({"imageList": {"file": ["flat.png"]},
        "frame": [{"image": "flat.png", "uv": "a"}]})");
    write("bad/flat.json.atlas", "");
    write("bad/flat.json", R"({"imageList": {"file": ["flat.png"]},
        "frame": [{"image": "flat.png", "uv": "a"}]})");
    SASprite& flat = node("bad/flat.json", "__");
    // No atlas: sizes 0 × 0, so setSize gives every sprite the size itself.
    EXPECT_EQ(flat.getOriginalBoundingSizeOfAction(), Size(0, 0));
    flat.setSize(Size(30, 20));
    EXPECT_EQ(flat.getLayerSprite(0)->getSize(), Size(30, 20));
}

TEST_F(SASpriteGlTest, BlendModeAppliesToEveryLayer) {
    SASprite& sa = node("anim/multi.json", "trio");
    sa.setBlendMode(GL2::BlendMode::Add);
    for (unsigned l = 0; l < 3; ++l) {
        EXPECT_EQ(sa.getLayerSprite(l)->getBlendMode(), GL2::BlendMode::Add);
    }
    // An invalid mode is dropped before it reaches the node, leaving the previous mode instead of
    // falling back to a default.
    sa.setBlendMode(GL2::BlendMode::fromRaw(9));
    EXPECT_EQ(sa.getBlendMode(), GL2::BlendMode::Add) << "unknown values are ignored";
    sa.update(1000);
    EXPECT_EQ(sa.getLayerSprite(1)->getBlendMode(), GL2::BlendMode::Add) << "kept by updates";
}

// ---- Broken files ----------------------------------------------------------------------------

TEST_F(SASpriteGlTest, BrokenFilesAreLoggedAndShowWhatIsValid) {
    // Builds a single frame with 300 layers, past the 255 that are kept. The comma goes before
    // each layer but the first, so the text stays valid JSON and the layer count is the one thing
    // under test.
    std::string manyLayers = R"({"frame": [{"duration": 2, "layer": [)";
    for (int l = 0; l < 300; ++l) {
        manyLayers += std::string(l ? "," : "") +
                      R"({"image": "../battery/battery.png", "uv": "battery-level-0"})";
    }
    manyLayers += "]}]}";
    write("bad/zero_atlas.json", R"({"frames": {"z": {"frame": {"x": 3, "y": 3, "w": 0,
        "h": 0}, "sourceSize": {"w": 10, "h": 10}}}, "meta": {"size": {"w": 158, "h": 139}}})");
    write("bad/zero_atlas.png", "");
    // A real image stands behind this atlas, so the zero-sized region is what gets reported.
    // Overwriting must be allowed because the file already exists.
    fs::copy_file(dir_ / "battery/battery.png", dir_ / "bad/zero_atlas.png",
                  fs::copy_options::overwrite_existing);

    struct Case {
        const char* file;
        std::string text;
        const char* fault;  // in the log line naming the file
        unsigned sprites;   // layer sprites of the node
    };
    // The sprite counts show how far a fault reaches. If no action can be built there are 0
    // sprites; if only a frame or layer entry is bad, the entry still counts and its sprite shows
    // nothing, so two numeric layers make 2 sprites.
    const Case cases[] = {
        {"bad/truncated.json", R"({"frame": [{"duration": 2,)", "does not parse", 0},
        {"bad/frame_number.json", R"({"frame": 5})", "\"frame\" is not an array", 1},
        {"bad/layer_numbers.json", R"({"frame": [{"duration": 2, "layer": [1, 2]}]})",
         "is not an object", 2},
        {"bad/missing_atlas.json",
         R"({"imageList": {"file": ["nothere.png"]},
             "frame": [{"duration": 2, "image": "nothere.png", "uv": "a"}]})",
         "not loaded", 1},
        {"bad/zero.json",
         R"({"imageList": {"file": ["zero_atlas.png"]},
             "frame": [{"duration": 2, "image": "zero_atlas.png", "uv": "z"}]})",
         "is empty", 1},
        {"bad/layers300.json", manyLayers, "only the first 255", 255},
        {"bad/huge.json",
         R"({"imageList": {"file": ["../battery/battery.png"]},
             "frame": [{"duration": 1e300, "image": "../battery/battery.png",
                        "uv": "battery-level-0", "offset": [1e30, -1e30]},
                       {"duration": -1e300, "image": "../battery/battery.png",
                        "uv": "battery-level-10"}]})",
         "saturated", 1},
        {"bad/action_number.json", R"({"action": 7})", "\"action\" is not an object", 0},
        {"bad/array.json", R"([1, 2, 3])", "is not a JSON object", 0},
    };
    for (const Case& c : cases) {
        write(c.file, c.text);
        // Capture runs from before loading until after rendering, because a fault may be reported
        // at either stage or during an update.
        platform::logCaptureStart();
        {
            SASprite& sa = node(c.file, "__");
            EXPECT_EQ(sa.getLayerSpriteCount(), c.sprites) << c.file;
            // Updates 100 ms apart exceed an ordinary 67 ms step, so stepping runs over the
            // damaged data too. The rendered image is not compared; drawing only has to come
            // through.
            for (unsigned long long now : {1000ull, 1100ull, 1200ull}) {
                sa.update(now);
            }
            render();
        }
        const auto lines = platform::logCaptureStop();
        EXPECT_TRUE(logged(lines, c.file, c.fault)) << c.file << ": " << c.fault;
        // Dropping the node releases its file, so each case starts with an empty cache and a
        // leftover is reported under the file that caused it.
        nodes_.clear();
        EXPECT_EQ(SASprite::getCachedFileCount(), 0u) << c.file;
    }
}

// ---- Golden frames ---------------------------------------------------------------------------

// The battery action at three steps, the rotated ones among them: every trimmed frame sits
// centred on its untrimmed 48 × 48 image at the node's position.
TEST_F(SASpriteGlTest, GoldenBatteryAction) {
    // Each pair is the first and last update time, walked in 67 ms strides. 1000 to 1134 makes
    // three updates: one starts the clock and two advance, giving step 2. A last time of 0 means
    // no update, so that node shows what setAction() put up.
    const unsigned long long times[][2] = {{0, 0}, {1000, 1134}, {1000, 1067}};
    const float xs[] = {60, 160, 260};
    const uint16_t expectSteps[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        SASprite& sa = node("anim/charge.json", "__", xs[i], 100);
        for (unsigned long long now = times[i][0]; times[i][1] != 0 && now <= times[i][1];
             now += 67) {
            sa.update(now);
        }
        EXPECT_EQ(sa.getStep(), expectSteps[i]);
    }
    // Step 2 and 5 (levels 40 and 100) are rotated in the atlas; level 0 is trimmed by 6 px
    // on the left.
    SASprite& full = node("anim/charge.json", "__", 160, 220);
    // Six updates are needed, 1000 to 1335: one to start the clock and five to advance. The loop
    // ends only by reaching step 5, so it relies on each 67 ms stride moving the action on.
    for (unsigned long long now = 1000; full.getStep() != 5; now += 67) {
        full.update(now);
    }
    EXPECT_TRUE(full.getLayerSprite(0)->getSprite().isTextureRectRotated());

    const platform::RgbaImage frame = render();
    // The level-0 icon's body spans x 6..47 of its 48 px image, which is centred on x = 60:
    // nothing is drawn left of 60 − 24 + 6.
    int leftmost = kWidth;
    // The window holds the first node alone: its 48-pixel image spans x 36 to 84 and y 76 to 124,
    // and the next node's image begins at 136.
    for (int x = 0; x < 110; ++x) {
        for (int y = 70; y < 130; ++y) {
            const uint8_t* px = frame.at(x, y);
            // 191 is the backdrop, 0.75 × 255 rounded down. A channel has to differ by more than
            // 40 to count as drawn, which leaves out faint edge pixels; the upper bound below
            // allows two pixels for them.
            if (std::abs(px[0] - 191) > 40 || std::abs(px[1] - 191) > 40 ||
                std::abs(px[2] - 191) > 40) {
                leftmost = std::min(leftmost, x);
            }
        }
    }
    EXPECT_GE(leftmost, 60 - 24 + 6);
    EXPECT_LE(leftmost, 60 - 24 + 8);
    EXPECT_TRUE(moxtest::matchesGolden(
        frame, moxtest::goldenPath("sprite_animation", "battery_action.png"), kTolerance));
}

// A two-layer action with offsets at both steps, a three-layer one, and the two-layer one
// added over an alpha-blended copy.
TEST_F(SASpriteGlTest, GoldenLayersOffsetsAndAdditiveBlend) {
    // Left without updates, this one stays on step 0, so the frame shows the offsets of both
    // steps, one above the other.
    node("anim/multi.json", "blink", 160, 100);
    SASprite& second = node("anim/multi.json", "blink", 160, 220);
    second.update(1000);
    second.update(1067);
    ASSERT_EQ(second.getStep(), 1);
    node("anim/multi.json", "trio", 160, 330);
    // Added onto the backdrop and an alpha-blended copy, the green parts brighten and the
    // black ones vanish.
    node("anim/multi.json", "blink", 100, 420);
    // Shifted by 12 and 8 from the copy before it, so the frame contains overlap with the icon as
    // well as bare backdrop.
    SASprite& glow = node("anim/multi.json", "blink", 112, 428);
    glow.setBlendMode(GL2::BlendMode::Add);
    const platform::RgbaImage frame = render();
    EXPECT_TRUE(moxtest::matchesGolden(
        frame, moxtest::goldenPath("sprite_animation", "layers_offsets_add.png"), kTolerance));
}

// Image sprites showing atlas regions by name, the way image nodes with a "packerid" do, from
// the packer's atlas (meta.size) and glue's (no meta.size: the image's own size), beside a
// sprite-animation node over glue's atlas resolved against the content folder.
TEST_F(SASpriteGlTest, GoldenPackerRegions) {
    const Json::Value project(Json::objectValue);
    const Json::Value itemA(Json::objectValue);
    const Json::Value itemB(Json::objectValue);
    UVLoader* battery =
        UVCacheLoader::loadPackerJson("battery/battery.json", project, itemA, false);
    UVLoader* arrows = UVCacheLoader::loadPackerJson("glue/arrows.json", project, itemB, false);
    ASSERT_TRUE(battery != nullptr && arrows != nullptr);
    EXPECT_EQ(UVCacheLoader::loadPackerJson("battery/battery.json", project, itemA, false), battery)
        << "cached per (project, item)";
    EXPECT_EQ(arrows->getAtlasSize(), (TPoint<float>{0, 0})) << "glue writes no meta.size";

    struct Shown {
        UVLoader* atlas;
        const char* image;
        const char* region;
        float x, y;
    };
    const Shown shown[] = {
        {battery, "battery/battery.png", "battery-level-40", 60, 80},
        {battery, "battery/battery.png", "battery-level-90", 120, 80},
        {arrows, "glue/arrows.png", "go-next.png", 200, 80},
        {arrows, "glue/arrows.png", "go-down.png", 260, 80},
    };
    std::vector<std::unique_ptr<GL2::SpriteBase<stage::Sprite>>> images;
    for (const Shown& s : shown) {
        TRect<float> uv;
        bool rotated = false;
        // Two look-ups are combined for each image: this one gives the rectangle to sample and
        // whether it is stored turned, while the packer data gives the size to show it at.
        ASSERT_TRUE(s.atlas->getUVRect(s.region, uv, rotated)) << s.region;
        const UVLoader::PackerData* data = s.atlas->getPackerData(s.region);
        images.push_back(std::make_unique<GL2::SpriteBase<stage::Sprite>>());
        ASSERT_TRUE(images.back()->setImage(s.image, Size(data->frame.width, data->frame.height),
                                            Rect(uv.x, uv.y, uv.width, uv.height), rotated));
        images.back()->engineNode.setPosition(s.x, s.y);
        layer_.addChild(&images.back()->engineNode, 0);
    }
    TRect<float> uv;
    // Starts as true so that the check below proves a failed look-up writes false and does not
    // just leave the output alone.
    bool rotated = true;
    EXPECT_FALSE(arrows->getUVRect("absent", uv, rotated));
    EXPECT_EQ(uv, (TRect<float>{}));
    EXPECT_FALSE(rotated);

    SASprite& sa = node("anim/arrows.json", "__", 100, 300);
    SASprite& next = node("anim/arrows.json", "__", 220, 300);
    next.update(1000);
    next.update(1034);
    EXPECT_EQ(next.getStep(), 1);
    EXPECT_EQ(sa.getLayerSprite(0)->getSprite().textureRect().origin.x, 1.f)
        << "glue's -1 origin is the region at x 1";

    const platform::RgbaImage frame = render();
    EXPECT_TRUE(moxtest::matchesGolden(
        frame, moxtest::goldenPath("sprite_animation", "packer_regions.png"), kTolerance));
    images.clear();
    // One call releases both atlases, as they were loaded for the same project. The second call
    // returns false because nothing of that project is left.
    EXPECT_TRUE(UVCacheLoader::releasePackerJson(project));
    EXPECT_FALSE(UVCacheLoader::releasePackerJson(project));
}

}  // namespace
}  // namespace AnimationBuilder::SpriteAnimation
