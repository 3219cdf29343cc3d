// The animation command set as the page drives it: "processAnimation" command texts in, node
// state, synchronous replies and callback URLs out, with the world running on a headless GL
// surface and the host's frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <json/reader.h>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/player.h"
#include "animation/touch_test.h"
#include "bridge/host_entry.h"
#include "bridge/web_view_bridge.h"
#include "engine/action.h"
#include "engine/file_utils.h"
#include "engine/scheduler.h"
#include "engine/texture.h"
#include "particles/emitter.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"
#include "particles/particle_emitter.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/image.h"
#include "render/label.h"
#include "render/node_base.h"
#include "render/sprite_node.h"
#include "render/texture_cache.h"
#include "sprite_animation/sa_sprite.h"
#include "tests/support/callback_urls.h"
#include "tests/support/host_frames.h"
#include "tests/support/test_output.h"
#include "world/ab_drag.h"
#include "world/mox_world.h"

namespace {

namespace fs = std::filesystem;
using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::AnimationBuilderNode;

// A layer "a" with a child "b" that has a child "c"; tag "t" moves "a" along x over 10 frames.
// Beside them a node of each kind the content steps act on: a TrueType label "tt", a
// bitmap-font label "bm", an image "img" (a 64 × 32 image shown at 32 × 16) and a text field
// "field"; then two attractors and a particle effect "fx".
constexpr const char* kProject = R"({"ver": 1.0, "fps": 60,
    "tag": {"t": [0, 10, 0], "u": [10, 20, 0]},
    "tree": [{"name": "a", "type": "null", "attrs": {"visible": true,
                  "anime": {"posX": [{"point": [0, 0, 10, 100]}]}},
              "children": [{"name": "b", "type": "null", "attrs": {"visible": true},
                  "children": [{"name": "c", "type": "null", "attrs": {"visible": true}}]}]},
             {"name": "d", "type": "null", "attrs": {"visible": true}},
             {"name": "tt", "type": "text", "attrs": {"frame": [0, 0, 200, 40], "visible": true,
                  "text": "old", "property": {"ttf": "DejaVu Sans", "fontsize": 12,
                                              "autoScale": false}}},
             {"name": "bm", "type": "text", "attrs": {"url": "/fonts/dejavu_sans_24.fnt",
                  "fontsize": 12, "frame": [0, 0, 100, 40], "visible": true, "text": "old"}},
             {"name": "img", "type": "image", "attrs": {"frame": [0, 0, 32, 16], "visible": true,
                  "image": {"url": "/img/wide.png", "uvs": [0, 0, 0.5, 1]}}},
             {"name": "field", "type": "textEdit", "attrs": {"frame": [0, 0, 100, 30],
                  "visible": true}},
             {"name": "pull", "type": "attractor", "attrs": {"attractor": {"radius": 500}}},
             {"name": "pull2", "type": "attractor", "attrs": {"attractor": {"radius": 50}}},
             {"name": "fx", "type": "particle",
              "attrs": {"particle": {"file": "/fx/burst.json", "attractor": "pull"}}}]})";

// An endless effect of two emitters ("spark", "smoke") textured with fx/a.png; particles live
// a quarter of a second.
constexpr const char* kBurst = R"({"meta": {"ver": 0.06}, "fps": 60, "tree": [
    {"type": "emitter", "name": "spark",
     "attrs": {"emitter_maxParticles": 20, "emitter_lifetimeMin": 0.25,
               "emitter_lifetimeMax": 0.25, "emitter_rate": 30, "texture_type": "constant",
               "texture_constant": {"image": "/fx/a.png", "uvMin": [0, 0], "uvMax": [1, 1]}}},
    {"type": "emitter", "name": "smoke",
     "attrs": {"emitter_maxParticles": 20, "emitter_lifetimeMin": 0.25,
               "emitter_lifetimeMax": 0.25, "emitter_rate": 30, "texture_type": "constant",
               "texture_constant": {"image": "/fx/a.png", "uvMin": [0, 0], "uvMax": [1, 1]}}}]})";

// A 4 × 4 PNG of one colour.
void writeSquare(const fs::path& path, uint8_t red) {
    platform::RgbaImage image;
    image.width = image.height = 4;
    // 4 × 4 pixels of 4 bytes make 64 bytes; filled with 255 they are opaque white.
    image.pixels.assign(4 * 4 * 4, 255);
    // Steps from pixel to pixel and replaces the first byte alone, so red 0 gives cyan and red 255
    // leaves white.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = red;
    }
    // A failed ASSERT in a helper returns from the helper, not from the test: the failure is
    // recorded and the caller goes on.
    ASSERT_TRUE(platform::writePngFile(path.string(), image));
}

// Gives each test a resource folder of its own, a headless GL context, a recorder for the callback
// URLs and a layer "main" built from kProject. The static helpers look nodes up by name at the
// moment they are called, so they follow nodes that a command has deleted, moved or rebuilt. The
// table test also calls TearDown and SetUp itself between its cases, so both must work repeatedly
// on one fixture object.
class AnimationCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Expectations are written in frames, so progress must not depend on how fast the machine
        // runs.
        platform::HostClock::setManual(true);
        gl_.reset();  // a new context stays current only once the old one is gone
        gl_ = platform::HeadlessGlContext::create(640, 960);
        ASSERT_NE(gl_, nullptr);
        // One folder per test: the cases run as parallel processes and each rewrites its files.
        root_ = moxtest::freshCaseDir("animation-commands");
        const fs::path& root = root_;
        fs::create_directories(root / "ui");
        // The three projects have the same content and differ in name. "01.json" starts with a
        // digit, which matters to the reply of createLayer.
        for (const char* name : {"ui/title.json", "ui/menu.json", "ui/01.json"}) {
            std::ofstream(root / name) << kProject;
        }
        writeContent(root);
        fs::create_directories(root / "fx");
        std::ofstream(root / "fx" / "burst.json") << kBurst;
        // The two images differ in file and colour, so a changed texture can be told from the one
        // named in the effect.
        writeSquare(root / "fx" / "a.png", 0);
        writeSquare(root / "fx" / "b.png", 255);
        // Commands name files from this root: "/ui/title.json" and "ui/title.json" both lead to
        // ui/title.json in the test's folder.
        stage::FileUtils::instance().setResourceRoot(root.string());
        // Set before the first command, so that a URL sent while the layer is built is recorded
        // too.
        moxtest::recordCallbackUrls(urls_);
        HostEntry::nativeInit(640, 960, 0);
        // Stops here if the layer was not made, since engine() and other helpers dereference what
        // they find in "main".
        ASSERT_EQ(run(R"([{"exec": "createLayer", "abproj": "/ui/title.json", "layer": "main"}])"),
                  "C:title.json");
    }
    // Layers are destroyed while gl_ is still alive, because the context is a member and goes only
    // with the fixture or in the next SetUp.
    void TearDown() override {
        // The "*" covers layers that a test added beside "main", whatever their names.
        run(R"([{"exec": "destroyLayer", "layer": "*", "forced": true}])");
        // The recorder fills urls_, so it is taken out before that member ceases to exist.
        platform::HostCalls::setHandler({});
    }
    // The fonts and images of the project's label and image nodes.
    static void writeContent(const fs::path& root) {
        // The fonts come from the source tree and are copied, so the tests write to their own
        // folder only.
        const fs::path fonts = fs::path(MOX_SOURCE_DIR) / "tests/engine/data";
        fs::create_directories(root / "fonts");
        for (const char* name :
             {"dejavu_sans_24.fnt", "dejavu_sans_24_0.png", "dejavu_sans_24_1.png"}) {
            // copy_file without options throws if the target exists, so this relies on the folder
            // being fresh.
            fs::copy_file(fonts / name, root / "fonts" / name);
        }
        fs::create_directories(root / "img");
        // Both images are 32 high and differ in width, 64 and 16; imageWidth() uses that to tell
        // which one is shown.
        for (const auto& [name, width] : {std::pair{"wide.png", 64}, std::pair{"narrow.png", 16}}) {
            // The width is widened to size_t before the multiplication, so the byte count is
            // computed unsigned: 64 × 32 × 4 = 8192 for the wide image.
            platform::RgbaImage image{width, 32, std::vector<uint8_t>(size_t(width) * 32 * 4, 255)};
            ASSERT_TRUE(platform::writePngFile((root / "img" / name).string(), image));
        }
    }
    // Sends processAnimation with this stream and returns the synchronous reply.
    static std::string run(const std::string& stream) {
        return moxtest::runAnimationStream(stream);
    }
    // Runs the world on the fixture's own context; at 60 frames a second, frames(6) is a tenth of
    // a second.
    void frames(int count) { moxtest::renderHostFrames(*gl_, count); }
    // Returns null for an unknown layer as well as for an unknown node. A name may be a path from
    // a parent downwards, such as "a b c".
    static AnimationBuilderNode* node(const char* name, const char* layer = "main") {
        auto* root = AnimationBuilderManager::getAnimeData(layer);
        return root != nullptr ? root->findNodeUsingCacheEx(name, "") : nullptr;
    }
    // Dereferences the lookup without a check, so it is for nodes the test knows to exist; test
    // node() against null first where that is in question.
    static stage::Node& engine(const char* name) { return node(name)->getRenderNode()->engineNode; }
    // Gives null when the node's render object is of another class.
    static GL2::Label* label(const char* name) {
        return dynamic_cast<GL2::Label*>(node(name)->getRenderNode());
    }
    static GL2::SpriteNode* sprite() {
        return dynamic_cast<GL2::SpriteNode*>(node("img")->getRenderNode());
    }
    // The width in pixels of the image file, not the size on screen: the project shows the 64
    // pixel image 32 wide. Without a texture it is 0, which matches neither test image.
    static int imageWidth() {
        return sprite()->getTexture() != nullptr ? sprite()->getTexture()->pixelWidth() : 0;
    }
    // The emitters of the particle node "fx".
    static std::vector<GL2::ParticleEmitter*> emitters() {
        // An absent node or one without a particle effect gives an empty list, so callers can loop
        // without a check.
        auto* particle = node("fx") != nullptr ? node("fx")->particle() : nullptr;
        return particle != nullptr ? particle->emitters() : std::vector<GL2::ParticleEmitter*>();
    }
    // Whether every emitter of "fx" satisfies test.
    static bool allEmitters(const std::function<bool(GL2::ParticleEmitter::Emitter&)>& test) {
        // all_of is true for an empty list. Asking for exactly two emitters keeps a vanished
        // effect from passing.
        const auto list = emitters();
        return list.size() == 2 &&
               std::all_of(list.begin(), list.end(),
                           [&](GL2::ParticleEmitter* e) { return test(e->emitter()); });
    }
    // Pausing is kept by the scheduler, while suspending is a bit in the emitter's state; the
    // particle commands change them separately, so each has its own test here.
    static bool paused(GL2::ParticleEmitter::Emitter& e) {
        return e.scheduler().isTargetPaused(&e);
    }
    static bool suspended(GL2::ParticleEmitter::Emitter& e) {
        return (e.state & GL2::ParticleEmitter::Emitter::kSuspended) != 0;
    }
    // Whether the named emitter's first texture is the file fx/<file>.
    static bool textured(const char* emitterName, const char* file) {
        // The first emitter with that name and a texture decides. Textures are compared by
        // pointer, which works because the texture cache hands out one object for one file.
        for (GL2::ParticleEmitter* e : emitters()) {
            if (e->getName() == emitterName && !e->getTextureList().empty()) {
                const std::string path = std::string("fx/") + file;
                return e->getTextureList().front() ==
                       GL2::TextureCache::getTexture(path.c_str(), false);
            }
        }
        // No such emitter, or one without textures, counts as not textured.
        return false;
    }
    static GL2::ParticleAttractor* attractor(const char* name) { return node(name)->attractor(); }
    // The tag belongs to ABDrag, which is what makes the static_cast valid. A node without a drag
    // yields null, and the cast keeps it null.
    static Mox::ABDrag* dragOf(const char* name) {
        return static_cast<Mox::ABDrag*>(engine(name).actionByTag(Mox::ABDrag::kTag));
    }

    // Kept as a member because a test may add further files to the resource folder after SetUp.
    fs::path root_;
    std::unique_ptr<platform::HeadlessGlContext> gl_;
    // Callback URLs in the order in which they were sent to the page; the tests check both their
    // number and their text.
    std::vector<std::string> urls_;
};

// One stream per sub-command whose node kinds exist, and what it must have changed.
struct Case {
    // Shown with a failure through SCOPED_TRACE, so it should say what the case expects.
    const char* name;
    const char* stream;
    // Called once, after the stream has run and before the layer is rebuilt. It may render frames
    // itself when the change takes time.
    std::function<bool()> effect;
};

// Runs each row of the table on a newly built "main" layer, so rows may delete nodes or change
// them without regard to the rows that follow. Rows that need frames or the recorded URLs capture
// this; the others get by with the static helpers.
TEST_F(AnimationCommandsTest, EachSubCommandChangesItsTarget) {
    const std::vector<Case> cases = {
        {"setVisible", R"([{"exec": "setVisible", "layer": "main", "node": "b"}])",
         [] { return !engine("b").isVisible(); }},
        {"changeCurrentLayer lets later steps omit the layer",
         R"([{"exec": "changeCurrentLayer", "layer": "main"},
             {"exec": "setVisible", "node": "d"}])",
         [] { return !engine("d").isVisible(); }},
        {"setRot turns the other way",
         R"([{"exec": "setRot", "layer": "main", "node": "a", "z": 30}])",
         [] { return engine("a").rotation() == -30.f; }},
        {"setAlpha", R"([{"exec": "setAlpha", "layer": "main", "node": "a", "alpha": 0.25}])",
         [] { return engine("a").alpha() == 0.25f; }},
        {"setIsCascadeAlpha",
         R"([{"exec": "setIsCascadeAlpha", "layer": "main", "node": "a", "isCascade": true}])",
         [] { return engine("a").isCascadeAlpha(); }},
        {"setColor 255 is blue",
         R"([{"exec": "setColor", "layer": "main", "node": "a", "rgb": 255}])",
         [] {
             // 255 is 0x0000FF: the lowest byte is blue, and 255 / 255 gives 1.
             return node("a")->getRenderNode()->getRGB() == GL2::Color{0.f, 0.f, 1.f};
         }},
        {"setColor 65280 is green",
         R"([{"exec": "setColor", "layer": "main", "node": "a", "rgb": 65280}])",
         [] {
             // 65280 is 0x00FF00, so the middle byte, green, is full and the other two are 0.
             return node("a")->getRenderNode()->getRGB() == GL2::Color{0.f, 1.f, 0.f};
         }},
        {"setZOrder truncates",
         R"([{"exec": "setZOrder", "layer": "main", "node": "d", "z": 7.9}])",
         [] { return engine("d").localZOrder() == 7; }},
        {"setPosition x only keeps y",
         R"([{"exec": "setPosition", "layer": "main", "node": "d", "point": [5, 6]},
             {"exec": "setPosition", "layer": "main", "node": "d", "x": 40}])",
         [] { return engine("d").position() == stage::Point(40.f, 6.f); }},
        {"setScale", R"([{"exec": "setScale", "layer": "main", "node": "d", "scale": [2, 3]}])",
         [] { return engine("d").scaleX() == 2.f && engine("d").scaleY() == 3.f; }},
        {"setParam writes each type as text",
         R"([{"exec": "setParam", "layer": "main", "node": "a",
              "param": {"s": "x", "b": true, "i": 3, "f": 0.5}}])",
         [] {
             // Parameters are stored as text: true becomes "true", 3 becomes "3", and 0.5 is
             // written with six decimals as "0.500000".
             auto& params = node("a")->getUserParameterMap();
             return *params.get("s") == "x" && *params.get("b") == "true" &&
                    *params.get("i") == "3" && *params.get("f") == "0.500000";
         }},
        {"setParam defaults to the layer root",
         R"([{"exec": "setParam", "layer": "main", "param": {"k": "v"}}])",
         [] {
             // The step names no node, so the value goes to the root, where "$(k)" in a text is
             // replaced by it: "x$(k)" becomes "xv". The return value tells that a replacement
             // took place.
             std::string text = "x$(k)";
             return AnimationBuilderManager::getAnimeData("main")->replaceUserParameter(text) &&
                    text == "xv";
         }},
        {"setIsHitTestEnable",
         R"([{"exec": "setIsHitTestEnable", "layer": "main", "node": "a", "isHitTest": true}])",
         [] { return node("a")->isHitTestEnable(); }},
        {"setIsTouchCapture",
         R"([{"exec": "setIsTouchCapture", "layer": "main", "node": "a", "isCapture": true}])",
         [] { return node("a")->isTouchCapture(); }},
        {"addTouchRect registers a named rectangle and switches hit testing on",
         R"([{"exec": "addTouchRect", "layer": "main", "node": "d", "rect": [1, 2, 30, 40],
              "name": "pad", "isHitTestEnable": true},
             {"exec": "addTouchRect", "layer": "main", "node": "d", "rect": [0, 0, 0, 9]}])",
         [] {
             // The second rectangle has width 0 and is not registered, so the list holds one
             // entry, the named one.
             const auto* info = AnimationBuilder::TouchTest::getCollisionInfo(*node("d"));
             return info != nullptr && info->size() == 1 && info->front().name == "pad" &&
                    info->front().rect.size.width == 30.f && node("d")->isHitTestEnable();
         }},
        {"addTouchRect without isHitTestEnable leaves the switch",
         R"([{"exec": "addTouchRect", "layer": "main", "node": "d", "rect": [0, 0, 5, 5]}])",
         [] {
             // A registered rectangle alone does not make the node take part in hit testing.
             return AnimationBuilder::TouchTest::getCollisionInfo(*node("d")) != nullptr &&
                    !node("d")->isHitTestEnable();
         }},
        {"clearTouchRect",
         R"([{"exec": "addTouchRect", "layer": "main", "node": "d", "rect": [0, 0, 5, 5]},
             {"exec": "clearTouchRect", "layer": "main", "node": "d"}])",
         [] { return AnimationBuilder::TouchTest::getCollisionInfo(*node("d")) == nullptr; }},
        {"setToutchParam sets each key given",
         R"([{"exec": "setToutchParam", "longTapTreshold": 0.8, "longTapConsume": true},
             {"exec": "setToutchParam", "calibration": 9}])",
         [] {
             // The long tap threshold arrives in seconds and is held in milliseconds, 0.8 becoming
             // 800. The second step sets the calibration and must leave the first step's values
             // alone.
             MoxWorld* world = MoxWorld::getMoxWorld();
             const bool ok = world->getLongTapThreshold() == 800.f && world->isLongTapConsume() &&
                             world->getCalibration() == 9.f;
             // The result is already taken, so the values can be put back. They belong to the
             // world rather than to a layer, and later cases should not meet them.
             world->setLongTapThreshold(500.f);
             world->setLongTapConsume(false);
             world->setCalibration(25.f);
             return ok;
         }},
        {"setVisualParent",
         R"([{"exec": "setVisualParent", "layer": "main", "node": "d",
              "visualParentLayer": "main", "visualParentNode": "c"}])",
         [] { return node("d")->getVisualParent() == node("c"); }},
        {"setParent", R"([{"exec": "setParent", "layer": "main", "node": "d", "parentNode": "b"}])",
         [] { return node("d")->getParent() == node("b"); }},
        {"deleteNode", R"([{"exec": "deleteNode", "layer": "main", "node": "c"}])",
         [] { return node("c") == nullptr; }},
        {"play with speed 0 plays at 0.1",
         R"([{"exec": "play", "layer": "main", "node": "a", "tag": "t", "speed": 0}])",
         [] {
             // A speed of 0 would never move on; the player is given 0.1 instead.
             return node("a")->getPlayer() != nullptr && node("a")->getPlayer()->getSpeed() == 0.1f;
         }},
        {"playTag without a range does nothing",
         R"([{"exec": "playTag", "layer": "main", "node": "a", "tag": "t", "start": -1, "end": -1}])",
         [] { return node("a")->getPlayer() == nullptr || !node("a")->getPlayer()->hasTag(); }},
        {"playFrame plays that range of the tag",
         R"([{"exec": "playFrame", "layer": "main", "node": "a", "tag": "u", "start": 2, "end": 5}])",
         [] {
             // Start and end count from the beginning of the tag. "u" begins at frame 10, so 2 to
             // 5 becomes 12 to 15.
             auto* player = node("a")->getPlayer();
             return player != nullptr && player->getTag() == "u" &&
                    player->getStartFrame() == 12.f && player->getEndFrame() == 15.f;
         }},
        {"play then x and deg place the node",
         R"([{"exec": "play", "layer": "main", "node": "d", "x": 3, "y": 4, "deg": 10}])",
         [] {
             // Degrees are negated here as in setRot: 10 gives an engine rotation of -10.
             return engine("d").position() == stage::Point(3.f, 4.f) &&
                    engine("d").rotation() == -10.f;
         }},
        {"stop on every layer",
         R"([{"exec": "play", "layer": "main", "node": "a", "tag": "t"},
             {"exec": "stop", "node": "*"}])",
         [] { return !AnimationBuilderManager::isPlay("main", "a"); }},
        {"suspendPlay", R"([{"exec": "play", "layer": "main", "node": "a", "tag": "t"},
             {"exec": "suspendPlay", "layer": "main", "node": "a"}])",
         [] { return AnimationBuilderManager::isSuspend("main", "a"); }},
        {"setUpdateTimeSpeed", R"([{"exec": "setUpdateTimeSpeed", "speed": 2}])",
         [] { return AnimationBuilderManager::getUpdateTimeSpeed() == 2.f; }},
        {"setText on a TrueType label, with line breaks and ellipsis",
         R"([{"exec": "setText", "layer": "main", "node": "tt", "text": "a{n}b",
              "isEllipsize": true}])",
         [] {
             // "{n}" in the text stands for a line break on this kind of label. The bitmap-font
             // case below keeps the same characters as they are.
             return std::string(label("tt")->getText()) == "a\nb" && label("tt")->isEllipsize();
         }},
        {"setText on a bitmap-font label; a null node is skipped, a text field takes its own",
         R"([{"exec": "setText", "layer": "main", "node": "field", "text": "x"},
             {"exec": "setText", "layer": "main", "node": "d", "text": "x"},
             {"exec": "setText", "layer": "main", "node": "bm", "text": "{x}a{n}b"}])",
         [] { return std::string(label("bm")->getText()) == "{x}a{n}b"; }},
        {"setText without text empties the label",
         R"([{"exec": "setText", "layer": "main", "node": "tt"}])",
         [] { return std::string(label("tt")->getText()).empty(); }},
        {"setImage with a size and a part",
         R"([{"exec": "setImage", "layer": "main", "node": "img", "file": "/img/narrow.png",
              "size": [8, 8], "uv": [0, 0, 1, 0.5]}])",
         [] {
             // A width of 16 pixels shows that narrow.png is loaded, while the node is drawn at
             // the 8 × 8 given by the step.
             return imageWidth() == 16 && sprite()->getSize() == stage::Size(8.f, 8.f) &&
                    sprite()->getTextureUVRect() == stage::Rect(0.f, 0.f, 1.f, 0.5f);
         }},
        {"setImage keeps the size and part shown before",
         R"([{"exec": "setImage", "layer": "main", "node": "img", "file": "/img/narrow.png"}])",
         [] {
             // The step gives neither size nor part, so the project's frame of 32 × 16 and its uvs
             // of the left half stay.
             return imageWidth() == 16 && sprite()->getSize() == stage::Size(32.f, 16.f) &&
                    sprite()->getTextureUVRect() == stage::Rect(0.f, 0.f, 0.5f, 1.f);
         }},
        {"sequence sizes a node to and by a size",
         R"([{"exec": "sequence", "layer": "main", "node": "img",
              "seq": [{"action": "sizeTo", "size": [64, 8], "duration": 0.1},
                      {"action": "sizeBy", "size": [-4, 2], "duration": 0.1}]}])",
         [this] {
             frames(3);  // about half of the first step
             // Copied before more frames run, so it still holds the size from the middle of the
             // first step.
             const stage::Size half = sprite()->getSize();
             // Two steps of 0.1 s take 12 frames; the 15 rendered in total go past the end.
             frames(12);
             // Halfway the size lies strictly between 32 × 16 and 64 × 8. At the end sizeBy has
             // added (-4, 2) to (64, 8), which gives 60 × 10.
             return half.width > 32.f && half.width < 64.f && half.height < 16.f &&
                    half.height > 8.f && sprite()->getSize() == stage::Size(60.f, 10.f);
         }},
        {"sequence fades the siblings near the node",
         R"([{"exec": "sequence", "layer": "main", "node": "d",
              "seq": [{"action": "VQAutoTransparency", "alpha": 0.25, "duration": 0}]}])",
         [this] {
             // Even with a duration of 0 the action needs frames to run. The neighbours "a" and
             // "img" take the alpha, while the node that runs the action keeps its own.
             frames(2);
             return engine("a").alpha() == 0.25f && engine("img").alpha() == 0.25f &&
                    engine("d").alpha() != 0.25f;
         }},
        {"setImage needs a file and an image node",
         R"([{"exec": "setImage", "layer": "main", "node": "img"},
             {"exec": "setImage", "layer": "main", "node": "tt", "file": "/img/narrow.png"}])",
         [] { return imageWidth() == 64; }},
        {"setIsEnableFiltering", R"([{"exec": "setIsEnableFiltering", "isFiltering": false}])",
         [] { return !AnimationBuilderManager::getIsEnableFiltering(); }},
        {"sprite-animation steps skip nodes of other kinds",
         R"([{"exec": "suspendSpriteAnime", "node": "*"},
             {"exec": "setSpriteAction", "layer": "main", "node": "a", "action": "x"},
             {"exec": "setSpriteAnime", "layer": "main", "node": "a", "file": "none.json"},
             {"exec": "setVisible", "layer": "main", "node": "a", "visible": false}])",
         [] { return !engine("a").isVisible() && node("a")->spriteAnime() == nullptr; }},
        {"duplicateNode renames, places and reports the copy",
         R"([{"exec": "addCallback", "callback": 6, "event": "action_node_duplicated"},
             {"exec": "duplicateNode", "layer": "main", "node": "d", "name": "d2",
              "parentNode": "a", "x": 5, "y": 7}])",
         [this] {
             // The original remains and the copy is found below its new parent. The URL list was
             // emptied before the stream, so the single entry is the report of this copy.
             return node("d") != nullptr && node("a d2") != nullptr &&
                    engine("a d2").position() == stage::Point(5.f, 7.f) && urls_.size() == 1 &&
                    urls_[0].find(R"("node":"d2")") != std::string::npos;
         }},
        {"duplicateNode under a parent found below a top node",
         R"([{"exec": "duplicateNode", "layer": "main", "node": "a b c", "name": "c2",
              "parentNode": "b", "parentTopNode": "a"}])",
         [] { return node("a b c2") != nullptr && node("a b c2")->getParent() == node("a b"); }},
        {"stopParticle ends emission and holds the living particles",
         R"([{"exec": "stopParticle", "layer": "main", "node": "fx"}])",
         [] { return allEmitters([](auto& e) { return !e.active && paused(e); }); }},
        {"suspendParticle", R"([{"exec": "suspendParticle", "node": "*"}])",
         [] { return allEmitters([](auto& e) { return suspended(e); }); }},
        {"resumeParticle undoes suspendParticle",
         R"([{"exec": "suspendParticle", "layer": "main", "node": "fx"},
             {"exec": "resumeParticle", "layer": "main", "node": "fx"}])",
         [] { return allEmitters([](auto& e) { return !suspended(e); }); }},
        {"pauseParticle over the descendants of the root",
         R"([{"exec": "pauseParticle", "layer": "main", "node": "AnimationBuilderRoot",
              "descendant": true}])",
         [] { return allEmitters([](auto& e) { return paused(e); }); }},
        {"continueParticle undoes pauseParticle",
         R"([{"exec": "pauseParticle", "layer": "main", "node": "fx"},
             {"exec": "continueParticle", "layer": "main", "node": "fx"}])",
         [] { return allEmitters([](auto& e) { return !paused(e); }); }},
        {"particle steps skip nodes of other kinds",
         R"([{"exec": "pauseParticle", "layer": "main", "node": "a"},
             {"exec": "setParticleTexture", "layer": "main", "node": "pull", "file": "fx/b.png"}])",
         [] {
             // The texture step aims at an attractor, so the emitters of "fx" must still show the
             // image from the effect file.
             return allEmitters([](auto& e) { return !paused(e); }) && textured("spark", "a.png");
         }},
        {"suspendAnime holds the particles with the runtime", R"([{"exec": "suspendAnime"}])",
         [] { return allEmitters([](auto& e) { return paused(e); }); }},
        {"resumeAnime lets them go on", R"([{"exec": "suspendAnime"}, {"exec": "resumeAnime"}])",
         [] {
             // Both the emitters' pause and the manager's own suspension must be lifted.
             return allEmitters([](auto& e) { return !paused(e); }) &&
                    !AnimationBuilderManager::isSuspendUpdate();
         }},
        {"setParticleTexture re-textures emitters whose names contain the pattern",
         R"([{"exec": "setParticleTexture", "layer": "main", "node": "fx", "file": "/fx/b.png",
              "emitterName": "par"}])",
         [] { return textured("spark", "b.png") && textured("smoke", "a.png"); }},
        {"setParticleTexture without a pattern re-textures every emitter",
         R"([{"exec": "setParticleTexture", "layer": "main", "node": "fx", "file": "fx/b.png"}])",
         [] { return textured("spark", "b.png") && textured("smoke", "b.png"); }},
        {"setParticleTexture without a file or with a missing one changes nothing",
         R"([{"exec": "setParticleTexture", "layer": "main", "node": "fx"},
             {"exec": "setParticleTexture", "layer": "main", "node": "fx", "file": "fx/no.png"}])",
         [] { return textured("spark", "a.png") && textured("smoke", "a.png"); }},
        {"setAttractor links every emitter to the attractor node",
         R"([{"exec": "setAttractor", "layer": "main", "node": "fx", "attractorNode": "pull2"}])",
         [] {
             // The link has two sides: each emitter points to the attractor, and the attractor
             // lists both emitters as its sources.
             return allEmitters([](auto& e) {
                        return e.attractor() == attractor("pull2") && e.attractorName == "pull2";
                    }) &&
                    attractor("pull2")->sourceEmitters().size() == 2;
         }},
        {"setAttractor looks in the step's layer, not the current one",
         R"([{"exec": "changeCurrentLayer", "layer": "main"},
             {"exec": "setAttractor", "node": "fx", "attractorNode": "pull2"}])",
         [] { return attractor("pull2")->sourceEmitters().empty(); }},
        {"setAttractor to a node that is no attractor changes nothing",
         R"([{"exec": "setAttractor", "layer": "main", "node": "fx", "attractorNode": "a"}])",
         [] { return allEmitters([](auto& e) { return e.attractorName == "pull"; }); }},
        {"setAttractorParam stores absolute numbers",
         R"([{"exec": "setAttractorParam", "layer": "main", "node": "pull", "strength": -3,
              "radius": 40}])",
         [] {
             // A strength of -3 is stored as 3.
             return attractor("pull")->getStrength() == 3.f &&
                    attractor("pull")->getRadius() == 40.f;
         }},
        {"setAttractorParam takes numbers only",
         R"([{"exec": "setAttractorParam", "layer": "main", "node": "pull", "strength": "9",
              "radius": true}])",
         [] {
             // The text "9" and the value true are both refused. The radius is still the project's
             // 500; the strength, which the project does not give, is still 100.
             return attractor("pull")->getStrength() == 100.f &&
                    attractor("pull")->getRadius() == 500.f;
         }},
        {"setAttractorParam over descendants reaches every attractor",
         R"([{"exec": "setAttractorParam", "layer": "main", "node": "AnimationBuilderRoot",
              "descendant": true, "radius": 7}])",
         [] {
             // The project gives the two attractors 500 and 50, so both must have been reached for
             // both to be 7.
             return attractor("pull")->getRadius() == 7.f && attractor("pull2")->getRadius() == 7.f;
         }},
        {"setDragEnable runs one drag with the properties given",
         R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true,
              "viewport": [100, 80], "contentSize": [400, 300], "velocity": 3,
              "swipeTimeThreshold": 0.2505, "isConsume": true, "dragArea": [1, 2, 3, 4],
              "contentMargin": [1, 2, 3, 4], "maxScale": 3, "trackBackRate": 5},
             {"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true,
              "velocityX": 7, "isEnablePinch": true}])",
         [] {
             // The second setDragEnable changes the running drag instead of adding another: there
             // is one action, and the viewport from the first step is still there. velocityX
             // replaces the earlier velocity, leaving (7, 0). The threshold of 0.2505 s is cut to
             // 250 ms. The slowdown rate was not given and has its initial value of 4.
             auto* drag = dragOf("d");
             return drag != nullptr && engine("d").runningActionCount() == 1 &&
                    drag->viewport() == stage::Size(100.f, 80.f) &&
                    drag->contentSize() == stage::Size(400.f, 300.f) &&
                    drag->velocity() == stage::Point(7.f, 0.f) &&
                    drag->swipeTimeThreshold() == 250 && drag->isConsume() &&
                    drag->isEnablePinch() && drag->dragArea() == stage::Rect(1, 2, 3, 4) &&
                    drag->contentMargin().bottom == 4.f && drag->maxScale() == 3.f &&
                    drag->trackBackRate() == 5.f && drag->slowdownRate() == 4.f;
         }},
        {"setDragEnable false stops the drag",
         R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true},
             {"exec": "setDragEnable", "layer": "main", "node": "d", "viewport": [9, 9]}])",
         [] { return dragOf("d") == nullptr; }},
        {"setDragEnable false without a drag changes nothing",
         R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": false}])",
         [] { return engine("d").runningActionCount() == 0; }},
        {"contentLayer of an empty node keeps minScale",
         R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true,
              "viewport": [100, 100], "contentLayer": "main", "contentNode": "c"}])",
         [] {
             // Node "c" has no size, so there is no content to derive a zoom from and minScale
             // stays at 0.5.
             auto* drag = dragOf("d");
             return drag != nullptr && drag->contentSize() == stage::Size() &&
                    drag->minScale() == 0.5f;
         }},
        {"setPosition on a drag scrolls there instead of jumping",
         R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true},
             {"exec": "setPosition", "layer": "main", "node": "d", "point": [30, 40]}])",
         [] {
             // Right after the step the node has not moved. The flag shows that the drag has
             // accepted the target and will travel there over later frames.
             auto* drag = dragOf("d");
             return drag != nullptr && engine("d").position() == stage::Point() &&
                    (drag->flags() & Mox::ABDrag::kMovingToTarget) != 0;
         }},
        {"unknown step and a missing target are ignored",
         R"([{"exec": "noSuchThing"}, {"exec": "setVisible", "layer": "main", "node": "zz"},
             {"exec": "setVisible", "layer": "nolayer", "node": "a"},
             {"exec": "setVisible", "layer": "main", "node": "a", "visible": false}])",
         [] { return !engine("a").isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp of the previous round may have recorded URLs, and a case that counts them must see
        // its own alone.
        urls_.clear();
        // The reply names layers created or destroyed. No stream in the table does either, so it
        // must be empty.
        EXPECT_EQ(run(c.stream), "");
        // EXPECT rather than ASSERT, so that one failing case does not hide the ones after it.
        EXPECT_TRUE(c.effect());
        // Time speed, suspension and filtering are settings of the manager, not of a layer. A new
        // layer would not undo them, and the cases that change them would affect the next ones.
        AnimationBuilderManager::setUpdateTimeSpeed(1.f);
        AnimationBuilderManager::resumeUpdate();
        AnimationBuilderManager::setIsEnableFiltering(true);
        // Called directly, as gtest itself calls it just once, at the end of the test. That last
        // call cleans up after the final SetUp of this loop.
        TearDown();
        SetUp();  // a fresh layer for the next case
    }
}

// Steps that are no objects are skipped, and members of the wrong kind name no target (a page
// stream has no acting node to fall back to): only the last step changes anything.
TEST_F(AnimationCommandsTest, StepsAndMembersOfTheWrongKindChangeNothing) {
    // The stream mixes non-objects, a nested array, a numeric "exec", targets given as arrays or
    // objects, and sequences without a usable action. None may stop the stream, because the valid
    // step comes last.
    EXPECT_EQ(run(R"([1, "setVisible", null, [{"exec": "setVisible", "layer": "main", "node": "a"}],
            {"exec": 5, "layer": "main", "node": "a"},
            {"exec": "setVisible", "layer": "main", "node": ["a"]},
            {"exec": "setVisible", "layer": ["main"], "node": "a"},
            {"exec": "setText", "layer": "main", "node": {"node": "tt"}, "text": "new"},
            {"exec": "sequence", "layer": "main", "node": "a", "seq": {"action": "moveBy"}},
            {"exec": "sequence", "layer": "main", "node": "a", "seq": [1, "moveBy", [2]]},
            {"exec": "setVisible", "layer": "main", "node": "d"}])"),
              "");
    EXPECT_TRUE(engine("a").isVisible());
    EXPECT_STREQ(label("tt")->getText(), "old");
    // The last sequence has a list, but none of its entries is an object, so no action may be
    // started, not even an empty one.
    EXPECT_EQ(engine("a").runningActionCount(), 0u);
    // This is the step at the end of the stream; its effect shows that the ones before were passed
    // over rather than ending the run.
    EXPECT_FALSE(engine("d").isVisible());
    // Here "stream" itself is an object instead of an array. Its step looks valid, but it must not
    // be taken as a stream of one.
    EXPECT_EQ(WebViewBridge::callFromJavaScript(
                  R"(processAnimation{"stream": {"exec": "setVisible", "node": "a"}})"),
              "");
    EXPECT_TRUE(engine("a").isVisible());
}

// "c" is a grandchild of "a", so suspending "a" with "descendant" must go deeper than the direct
// children. Without that member a step acts on the named node alone, as resumePlay shows.
TEST_F(AnimationCommandsTest, DescendantSetterReachesTheLogicalSubtree) {
    run(R"([{"exec": "setIsAntiAlias", "layer": "main", "node": "a", "isAntiAlias": false},
            {"exec": "play", "layer": "main", "node": "a", "tag": "t"},
            {"exec": "play", "layer": "main", "node": "c", "tag": "t"},
            {"exec": "suspendPlay", "layer": "main", "node": "a", "descendant": true}])");
    // Both nodes were playing before, so each suspension comes from the one suspendPlay step.
    EXPECT_TRUE(AnimationBuilderManager::isSuspend("main", "a"));
    EXPECT_TRUE(AnimationBuilderManager::isSuspend("main", "c"));
    run(R"([{"exec": "resumePlay", "layer": "main", "node": "a"}])");
    // The node named in the step goes on, while its descendant is still held.
    EXPECT_FALSE(AnimationBuilderManager::isSuspend("main", "a"));
    EXPECT_TRUE(AnimationBuilderManager::isSuspend("main", "c"));
}

// A reply is "C:" with the file name of the project, without its folder, or "D:" with the layer
// name. The first creation or destruction in the stream sets it, and later ones do not change it.
TEST_F(AnimationCommandsTest, LayerRepliesNameTheFirstLayerCreatedOrDestroyed) {
    EXPECT_EQ(run(R"([{"exec": "createLayer", "abproj": "ui/menu.json", "layer": "menu"},
                      {"exec": "destroyLayer", "layer": "main"}])"),
              "C:menu.json");
    // The reply spoke of the creation, yet the destruction later in the same stream took place as
    // well.
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("main"), nullptr);
    // The same two kinds of step in the other order: now the destruction comes first and gives the
    // reply.
    EXPECT_EQ(run(R"([{"exec": "destroyLayer", "layer": "menu"},
                      {"exec": "createLayer", "abproj": "ui/title.json", "layer": "main"}])"),
              "D:menu");
    EXPECT_NE(AnimationBuilderManager::getAnimeData("main"), nullptr);
    // A file name that starts with a digit is not named; the layer is still made.
    EXPECT_EQ(run(R"([{"exec": "createLayer", "abproj": "ui/01.json", "layer": "n"}])"), "");
    // The reply is empty, so the layer has to be looked up to see that it exists.
    EXPECT_NE(AnimationBuilderManager::getAnimeData("n"), nullptr);
    // Without both strings nothing is made or named.
    EXPECT_EQ(run(R"([{"exec": "createLayer", "abproj": "ui/menu.json"}])"), "");
    // Visibility and z order of the new layer.
    run(R"([{"exec": "createLayer", "abproj": "ui/menu.json", "layer": "m2", "isVisible": false,
             "z": 4}])");
    auto* root = AnimationBuilderManager::getAnimeData("m2");
    // Ends the test before the root is dereferenced below.
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->getRenderNode()->engineNode.isVisible());
    EXPECT_EQ(root->getRenderNode()->engineNode.localZOrder(), 4);
}

// Follows the count kept for one parsed project: each living layer adds one, and the page adds at
// most one more through useParsedJsonCache. The entry goes when the count runs out.
TEST_F(AnimationCommandsTest, ParsedCacheFlagsHoldAndReleaseTheProject) {
    // Gives -100 for a project that is not in the map, a number that cannot be mistaken for a
    // small count. Keys have no leading slash, so "/ui/menu.json" is looked up as "ui/menu.json".
    const auto count = [](const char* key) {
        const auto& map = AnimationBuilderManager::getParsedJsonChacheMap();
        const auto it = map.find(key);
        return it != map.end() ? it->second.count : -100;
    };
    run(R"([{"exec": "createLayer", "abproj": "/ui/menu.json", "layer": "m",
             "useParsedJsonCache": true}])");
    EXPECT_EQ(count("ui/menu.json"), 2);  // the layer and the page's hold
    run(R"([{"exec": "createLayer", "abproj": "/ui/menu.json", "layer": "m2",
             "useParsedJsonCache": true}])");
    EXPECT_EQ(count("ui/menu.json"), 3);  // already held: no second page hold
    // Two layers give back one each, so 3 falls to 1.
    run(R"([{"exec": "destroyLayer", "layer": "m2"}, {"exec": "destroyLayer", "layer": "m"}])");
    EXPECT_EQ(count("ui/menu.json"), 1);  // the page's hold keeps it
    // A layer of it cleared with clearParsedJsonCache drops the hold and the parse.
    run(R"([{"exec": "createLayer", "abproj": "/ui/menu.json", "layer": "m"}])");
    // The page's hold is still there, and a layer made without useParsedJsonCache counts as well:
    // 1 + 1 = 2.
    EXPECT_EQ(count("ui/menu.json"), 2);
    // One for the layer and one for the page are given back together, so the count of 2 is used up
    // and the entry disappears.
    run(R"([{"exec": "destroyLayer", "layer": "m", "clearParsedJsonCache": true}])");
    EXPECT_EQ(count("ui/menu.json"), -100);
}

// The page's hold is a counter on the bridge. While it is above 0, destroying a layer leaves the
// files it read in the shared cache.
TEST_F(AnimationCommandsTest, FileCacheIsKeptWhileThePageHoldsIt) {
    auto* cache = AnimationBuilder::FileCache::sharedFileCache();
    // The hold is taken before the layer is made, so the project file is already covered when the
    // layer is destroyed.
    run(R"([{"exec": "incFileCache"},
            {"exec": "createLayer", "abproj": "ui/menu.json", "layer": "m"},
            {"exec": "destroyLayer", "layer": "m"}])");
    EXPECT_TRUE(cache->isFileExist("ui/menu.json"));  // held by the page
    // "decFileCache" on createLayer gives back the hold taken above, which brings the counter from
    // 1 to 0.
    run(R"([{"exec": "createLayer", "abproj": "ui/01.json", "layer": "n", "decFileCache": true},
            {"exec": "destroyLayer", "layer": "n"}])");
    EXPECT_EQ(WebViewBridge::_fileCacheRefCounter, 0);
    // One release ends both holds: the counter goes to 0, not to 1.
    run(R"([{"exec": "incFileCache"}, {"exec": "incFileCache"}, {"exec": "releaseFileCache"}])");
    EXPECT_EQ(WebViewBridge::_fileCacheRefCounter, 0);
}

TEST_F(AnimationCommandsTest, CallbacksReachThePage) {
    // Two ways to the page in one stream: a registration that waits for the tag to stop, and a
    // processAnimationCallback that answers at once.
    run(R"([{"exec": "addCallback", "callback": 5, "event": "action_stop", "layer": "main",
             "tag": "t", "count": 1},
            {"exec": "play", "layer": "main", "node": "a", "tag": "t"},
            {"exec": "processAnimationCallback", "callback": 9}])");
    // No frame has been rendered yet, so this URL can only come from the immediate callback.
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0], "javascript:$.nativefn.callCallback(9, {})");
    // Tag "t" is 10 frames long, so 20 frames take it past its end.
    frames(20);
    ASSERT_EQ(urls_.size(), 2u);
    // rfind with position 0 looks at the start of the string alone, so a result of 0 means "starts
    // with". The rest of the URL is left open.
    EXPECT_EQ(
        urls_[1].rfind("javascript:$.nativefn.callCallback(5, {\"id\":5,\"layer\":\"main\"", 0), 0u)
        << urls_[1];
    // Removed: a second play reaches nobody.
    run(R"([{"exec": "removeCallback", "callback": 5},
            {"exec": "play", "layer": "main", "node": "a", "tag": "t"}])");
    frames(20);
    // The tag has played to its end again and the number of URLs is the same.
    EXPECT_EQ(urls_.size(), 2u);
}

TEST_F(AnimationCommandsTest, SequenceEasesAndCallsBackWhenDone) {
    // A start away from 0 shows that moveBy adds to the position: 10 + 60 = 70 at the end.
    engine("d").setPosition(10.f, 10.f);
    // The unknown action in the middle is left out, and the rotation after it still runs.
    run(R"([{"exec": "sequence", "layer": "main", "node": "d", "callback": 3, "tag": "go",
             "seq": [{"action": "moveBy", "pos": [60, 0], "duration": 0.5, "ease": "EaseInOut"},
                     {"action": "noSuch"},
                     {"action": "rotateTo", "z": 90, "duration": 0.1}]}])");
    frames(6);  // about a fifth of the time, well under a fifth of the way: eased in
    // 6 of 30 frames are a fifth of the time. A steady movement would have covered 12 of the 60
    // units by now, so staying below 8 shows the easing.
    const float x = engine("d").position().x;
    EXPECT_GT(x, 10.f);
    EXPECT_LT(x, 10.f + 8.f);
    // A sequence reports when it is done, so nothing may have been sent halfway.
    EXPECT_TRUE(urls_.empty());
    // The move takes 30 frames and the rotation 6, together 36; 66 have been rendered after this.
    frames(60);
    EXPECT_FLOAT_EQ(engine("d").position().x, 70.f);
    // z is negated in sequences too: 90 gives -90.
    EXPECT_FLOAT_EQ(engine("d").rotation(), -90.f);
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(
        urls_[0].rfind("javascript:$.nativefn.callCallback(3, {\"id\":3,\"layer\":\"main\"", 0), 0u)
        << urls_[0];
    // The tag given in the sequence step comes back in the report, so the page can tell which
    // sequence ended.
    EXPECT_NE(urls_[0].find("\"tag\":\"go\""), std::string::npos) << urls_[0];
    // More frames after the end must not send the report again.
    frames(10);
    EXPECT_EQ(urls_.size(), 1u);
}

// "stopParticle" ends emission and holds the living particles; once they run on again
// ("continueParticle") and the last one dies, the page hears the end of the effect, once.
TEST_F(AnimationCommandsTest, ThePageHearsAStoppedEffectDisappearOnce) {
    // Adds up the particles of both emitters, since the effect is gone only when neither has one
    // left.
    const auto living = [] {
        size_t count = 0;
        for (GL2::ParticleEmitter* e : emitters()) {
            count += e->emitter().getParticleCount();
        }
        return count;
    };
    run(R"([{"exec": "addCallback", "callback": 7, "event": "action_particle_disappear"},
            {"exec": "play", "layer": "main", "node": "fx", "tag": "t"}])");
    // 10 frames are about 0.17 s, less than the particles' life of 0.25 s, so those emitted at the
    // start are still alive.
    frames(10);
    ASSERT_GT(living(), 0u) << "the endless effect plays from its start frame";
    run(R"([{"exec": "stopParticle", "layer": "main", "node": "fx"}])");
    // Taken directly after the stop, before another frame can change the number.
    const size_t held = living();
    // One second is four times a particle's life. An unchanged count therefore means that the
    // particles do not age while they are held.
    frames(60);
    EXPECT_EQ(living(), held);
    // Emission has ended, but with particles still alive the effect has not disappeared yet.
    EXPECT_TRUE(urls_.empty());
    run(R"([{"exec": "continueParticle", "layer": "main", "node": "fx"}])");
    // With emission over, no new particle is added, and a second is enough for the held ones to
    // use up the rest of their life.
    frames(60);
    EXPECT_EQ(living(), 0u);
    // Two emitters run dry, but the page gets one report for the effect as a whole.
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(
        urls_[0].rfind("javascript:$.nativefn.callCallback(7, {\"id\":7,\"layer\":\"main\"", 0), 0u)
        << urls_[0];
    EXPECT_NE(urls_[0].find("\"node\":\"fx\""), std::string::npos) << urls_[0];
    frames(60);
    EXPECT_EQ(urls_.size(), 1u);
}

// Two projects whose particles show the same sprite animation, each preloading it for a node
// built later: destroying one project and its parsed data gives back only that project's
// hold, and the other's sprite particles play on.
TEST_F(AnimationCommandsTest, DestroyingAProjectLeavesAnotherPlayingTheSameSprites) {
    const fs::path fixtures = fs::path(MOX_SOURCE_DIR) / "tests/sprite_animation/fixtures";
    // Without the recursive option fs::copy takes the files in the folder but not its subfolders.
    fs::copy(fixtures / "anim", root_ / "anim");
    fs::copy(fixtures / "battery", root_ / "battery");
    // With a life of 2 s and 10 particles a second, several sprites are on screen at once and none
    // of them dies during the frames rendered below.
    std::ofstream(root_ / "fx" / "charge.json") << R"({"meta": {"ver": 0.06}, "fps": 60,
        "type": "emitter", "name": "charge",
        "attrs": {"emitter_maxParticles": 8, "emitter_lifetimeMin": 2, "emitter_lifetimeMax": 2,
                  "emitter_rate": 10, "size_type": "rand", "size_rand_min": [12, 12],
                  "size_rand_max": [12, 12], "attach_node": "sprite",
                  "sprite": {"file": "/anim/charge.json", "action": "__"}}})";
    // Both projects use the same effect file. The node "later" is not created with the layer, but
    // its effect still makes the project preload the sprite animation.
    for (const char* name : {"ui/sa.json", "ui/sb.json"}) {
        std::ofstream(root_ / name) << R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 10, 0]},
            "tree": [{"name": "fx", "type": "particle",
                      "attrs": {"particle": {"file": "/fx/charge.json"}}},
                     {"name": "later", "type": "particle", "isCreate": false,
                      "attrs": {"particle": {"file": "/fx/charge.json"}}}]})";
    }
    // The file cache is shared by the whole process, so the test compares with the number found
    // here instead of with 0.
    const size_t filesBefore = AnimationBuilder::SpriteAnimation::SASprite::getCachedFileCount();
    run(R"([{"exec": "createLayer", "abproj": "ui/sa.json", "layer": "sa"},
            {"exec": "createLayer", "abproj": "ui/sb.json", "layer": "sb"},
            {"exec": "play", "layer": "sa", "node": "fx", "tag": "t"},
            {"exec": "play", "layer": "sb", "node": "fx", "tag": "t"}])");
    frames(20);
    // Two projects play the animation, but the cache holds its file once.
    EXPECT_EQ(AnimationBuilder::SpriteAnimation::SASprite::getCachedFileCount(), filesBefore + 1);
    // "clearParsedJsonCache" also drops the parsed project, and with it the hold its preload had.
    // The hold of "sa" must survive this.
    run(R"([{"exec": "destroyLayer", "layer": "sb", "clearParsedJsonCache": true}])");
    // Looked up after "sb" is gone. The reference is good until "sa" is destroyed at the end of
    // the test.
    GL2::ParticleEmitter::Emitter& left = node("fx", "sa")->particle()->emitters()[0]->emitter();
    // Gives the current step of each living particle's sprite, or -1 where the sprite or its
    // action is missing, so that a damaged sprite shows up in the list instead of being
    // dereferenced.
    const auto steps = [&] {
        std::vector<int> list;
        for (unsigned i = 0; i < left.getParticleCount(); ++i) {
            const auto* sprite = left.customParameters()[i].sprite;
            list.push_back(sprite != nullptr && sprite->getCurrentAction() != nullptr
                               ? sprite->getStep()
                               : -1);
        }
        return list;
    };
    // The project's preload, the emitter's size preview and one per living sprite particle.
    ASSERT_GT(left.getParticleCount(), 0u);
    // The particle count was asserted above 0 before this, so entry 0 exists.
    const int file = left.customParameters()[0].sprite->getFileIndex();
    EXPECT_EQ(AnimationBuilder::SpriteAnimation::SASprite::getCacheReferenceCount(file),
              int(2 + left.getParticleCount()));
    // The steps are compared across 12 frames: sprites that lost their animation data with the
    // other project would not move on.
    const std::vector<int> before = steps();
    frames(12);
    const std::vector<int> after = steps();
    // With fewer than two sprites the loop below would show little.
    ASSERT_GE(before.size(), 2u);
    // No particle dies in between, because 32 frames in all are far below the life of 2 s. New
    // ones may join, so the second list may be longer.
    ASSERT_GE(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Rules out the -1 that stands for a missing sprite or action.
        EXPECT_GE(before[i], 0) << i;
        EXPECT_NE(after[i], before[i]) << "sprite " << i << " moves on to another frame";
    }
    run(R"([{"exec": "destroyLayer", "layer": "sa", "clearParsedJsonCache": true}])");
    // With the second project gone too nothing holds the file, so the count must be back at its
    // starting value.
    EXPECT_EQ(AnimationBuilder::SpriteAnimation::SASprite::getCachedFileCount(), filesBefore);
}

TEST_F(AnimationCommandsTest, SequenceOfADeletedNodeCallsNobody) {
    // The two sequences are alike except for node and callback number, so the deletion is the one
    // reason for a different outcome.
    run(R"([{"exec": "sequence", "layer": "main", "node": "d", "callback": 4,
             "seq": [{"action": "moveBy", "pos": [60, 0], "duration": 0.2}]},
            {"exec": "sequence", "layer": "main", "node": "a", "callback": 5,
             "seq": [{"action": "moveBy", "pos": [60, 0], "duration": 0.2}]}])");
    // 2 of the 12 frames that 0.2 s takes: both sequences are in progress when the node is
    // deleted.
    frames(2);
    run(R"([{"exec": "deleteNode", "layer": "main", "node": "d"}])");
    // Well past the end of both, so a report from the deleted node's sequence would have arrived
    // by now.
    frames(30);
    // Only the sequence whose node lived to its end reports; the other one's registration
    // stays harmless until the page removes it.
    ASSERT_EQ(urls_.size(), 1u);
    // The number in the call identifies the sequence on "a" as the one that reported.
    EXPECT_EQ(urls_[0].rfind("javascript:$.nativefn.callCallback(5, ", 0), 0u) << urls_[0];
}

// Run under AddressSanitizer: the layer's root named as the node goes with its whole layer,
// as "destroyLayer" would remove it; later frames and removals find nothing of it.
TEST_F(AnimationCommandsTest, DeletingALayerRootRemovesTheLayer) {
    ASSERT_EQ(run(R"([{"exec": "createLayer", "abproj": "/ui/menu.json", "layer": "menu"}])"),
              "C:menu.json");
    // Read after the layer is made, so it includes that layer's parsed project.
    const auto parses = AnimationBuilderManager::getParsedAbprojCount();
    run(R"([{"exec": "deleteNode", "layer": "menu", "node": "AnimationBuilderRoot"}])");
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("menu"), nullptr);
    // The parsed project goes with the layer, as no other layer or page hold keeps it.
    EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), parses - 1);
    // Rendering after the removal would touch any pointer to the old layer that was left behind.
    frames(3);
    // The name no longer belongs to a layer, and destroying it again must do nothing.
    run(R"([{"exec": "destroyLayer", "layer": "menu"}])");
    // The current layer's root, resolved without a layer in the step.
    run(R"([{"exec": "changeCurrentLayer", "layer": "main"},
            {"exec": "deleteNode", "node": "AnimationBuilderRoot"}])");
    EXPECT_EQ(AnimationBuilderManager::getAnimeData("main"), nullptr);
    frames(2);
    // Both names are free for new layers.
    EXPECT_EQ(run(R"([{"exec": "createLayer", "abproj": "/ui/menu.json", "layer": "menu"},
                      {"exec": "createLayer", "abproj": "/ui/title.json", "layer": "main"}])"),
              "C:menu.json");
    frames(2);
}

// Each sequence reports its own end: neither a shorter sequence nor a tag ending in the same
// layer (actions of the same name) ends a longer one early.
TEST_F(AnimationCommandsTest, SequencesInOneLayerEachReportTheirOwnEnd) {
    // The three ends fall at different times: the short sequence after 6 frames, the tag after 10
    // and the long sequence after 36.
    run(R"([{"exec": "sequence", "layer": "main", "node": "d", "callback": 4,
             "seq": [{"action": "moveBy", "pos": [60, 0], "duration": 0.1}]},
            {"exec": "sequence", "layer": "main", "node": "a", "callback": 5,
             "seq": [{"action": "moveBy", "pos": [60, 0], "duration": 0.6}]},
            {"exec": "play", "layer": "main", "node": "a", "tag": "t"}])");
    // 20 frames are past the short sequence and the tag but not the long sequence, so a report for
    // callback 5 now would be one set off by the wrong end.
    frames(20);
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0].rfind("javascript:$.nativefn.callCallback(4, ", 0), 0u) << urls_[0];
    // 60 frames in total are past the 36 of the long sequence.
    frames(40);
    ASSERT_EQ(urls_.size(), 2u);
    EXPECT_EQ(urls_[1].rfind("javascript:$.nativefn.callCallback(5, ", 0), 0u) << urls_[1];
    // Neither sequence may report a second time.
    frames(10);
    EXPECT_EQ(urls_.size(), 2u);
}

// Steps from animation data run against the node that raised the action.
TEST_F(AnimationCommandsTest, BaseNodeResolvesRelativeNamesAndIsTheFallback) {
    WebViewBridge::registerProcessAnimationFunc();
    // The number of step names the bridge knows. It has to be changed here when a command is added
    // or taken away.
    EXPECT_EQ(WebViewBridge::getProcessAnimationFuncCount(), 72u);
    std::string currentLayer;
    std::string result;
    const std::string exec = "setVisible";
    // Calls a step directly with a chosen base node, which a page stream cannot supply. The step
    // is setVisible without "visible", so the node it resolves to is hidden and can be recognised
    // by that.
    const auto step = [&](const char* json, AnimationBuilderNode* base) {
        Json::Value value;
        std::string text = json;
        // The last argument tells the JSON reader not to keep comments.
        Json::Reader().parse(text, value, false);
        // The call gets the addresses of these locals, which is why they are declared outside the
        // lambda and shared by its calls.
        WebViewBridge::processAnimation({&exec, &value, &currentLayer, &result, base, nullptr});
    };
    // An unresolved name falls back to the base node.
    step(R"({"node": "nobody"})", node("b"));
    EXPECT_FALSE(engine("b").isVisible());
    // Made visible again, because a later part checks "b" once more.
    engine("b").setVisible(true);
    // A name is searched from the base node in its own layer, with no layer given.
    step(R"({"node": "c"})", node("a"));
    // "c" lies two levels below "a", so the search goes through the whole subtree of the base
    // node.
    EXPECT_FALSE(engine("c").isVisible());
    // The name was found, so the base node must not be used as a fallback.
    EXPECT_TRUE(engine("a").isVisible());
    engine("c").setVisible(true);
    // "." names are resolved on the visual tree from the base node.
    step(R"({"node": "../"})", node("c"));
    // "../" leads from "c" to its parent "b".
    EXPECT_FALSE(engine("b").isVisible());
    EXPECT_TRUE(engine("c").isVisible());
    // Without a base node an unknown name does nothing.
    step(R"({"node": "nobody"})", nullptr);
    // "c" was visible before the step and would have been the likeliest leftover target, yet it is
    // untouched.
    EXPECT_TRUE(engine("c").isVisible());
}

}  // namespace

namespace {

// A position report goes through the first found node's controller to the page's callback
// for "action_getNodePos"; missing nodes report [0,0].
TEST_F(AnimationCommandsTest, NodePositionsReachThePageThroughTheController) {
    // The fractions are cut off in the report: 12.7 and 30.2 arrive as 12 and 30.
    engine("a").setPosition(12.7f, 30.2f);
    engine("d").setPosition(-4.f, 8.f);
    // Three steps ask for positions, but one URL is expected. It must carry three positions, so it
    // cannot come from the step with callback -1, which names a single node.
    run(R"([{"exec": "addCallback", "callback": 8, "event": "action_getNodePos"},
            {"exec": "getNodePos", "layer": "main", "nodes": ["zz", "a", "d"]},
            {"exec": "getNodePos", "layer": "main", "nodes": ["a"], "callback": -1},
            {"exec": "getNodePos", "layer": "main", "nodes": ["zz", "a", "d"], "callback": 1}])");
    // Exactly one report, sent without any frame being rendered.
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0].rfind("javascript:$.nativefn.callCallback(8, ", 0), 0u) << urls_[0];
    EXPECT_NE(urls_[0].find("\"pos\":[[0,0],[12,30],[-4,8]]"), std::string::npos) << urls_[0];
}

TEST_F(AnimationCommandsTest, CreateNodeBuildsANodeOfTheProjectAndPlacesIt) {
    // "d" is deleted first, so createNode cannot copy a living node: it has to build "d" from the
    // project's data and then name the result "d2".
    run(R"([{"exec": "deleteNode", "layer": "main", "node": "d"},
            {"exec": "createNode", "layer": "main", "node": "d", "name": "d2", "x": 5, "y": 7}])");
    // Checked first because engine() would dereference a missing node.
    ASSERT_NE(node("d2"), nullptr);
    EXPECT_EQ(engine("d2").position(), stage::Point(5.f, 7.f));
}

}  // namespace

namespace {

struct TakeVisible : ABBridge::UserProcessAnimation {
    // True means that the step is taken and the built-in handler is not run; false passes it on.
    bool process(std::string exec, const Json::Value&) override { return exec == "setVisible"; }
};

struct BuildSpin : ABBridge::UserProcessAction {
    stage::FiniteTimeAction* process(const Json::Value&, const Json::Value&, const char* name,
                                     float duration, AnimationBuilderNode*) override {
        // Null leaves the action to the built-in builders. The name may be null, so it is checked
        // before it is compared.
        return name != nullptr && std::string(name) == "spin"
                   ? stage::RotateTo::create(duration, 180.f)
                   : nullptr;
    }
};

// Listeners linked with the runtime take steps and build sequence actions before the
// built-in handlers; removed, they are asked no more.
TEST_F(AnimationCommandsTest, ListenersTakeStepsAndBuildSequenceActions) {
    // Both listeners are locals that the bridge refers to by reference, so they have to be removed
    // before the test ends.
    TakeVisible steps;
    BuildSpin actions;
    WebViewBridge::addUserProcessAnimation(steps);
    WebViewBridge::addUserProcessAction(actions);
    // The first step is meant for the step listener. The bridge asks it about the second one too,
    // and gets false, so the sequence is handled as usual.
    run(R"([{"exec": "setVisible", "layer": "main", "node": "a"},
            {"exec": "sequence", "layer": "main", "node": "d",
             "seq": [{"action": "spin", "duration": 0.1}]}])");
    // The listener took setVisible and did nothing, so the node is still visible.
    EXPECT_TRUE(engine("a").isVisible());
    frames(20);
    // The engine action is used as the listener built it, so 180 stays positive; the built-in
    // rotateTo would have negated it.
    EXPECT_FLOAT_EQ(engine("d").rotation(), 180.f);
    EXPECT_TRUE(WebViewBridge::removeUserProcessAnimation(steps));
    // Removal tells whether the listener was registered, so a second removal returns false.
    EXPECT_FALSE(WebViewBridge::removeUserProcessAnimation(steps));
    EXPECT_TRUE(WebViewBridge::removeUserProcessAction(actions));
    run(R"([{"exec": "setVisible", "layer": "main", "node": "a"}])");
    // The same step as before reaches the built-in handler now and hides the node.
    EXPECT_FALSE(engine("a").isVisible());
}

}  // namespace

namespace {

// The width a size report carries, or -1.
int reportedWidth(const std::string& url) {
    // Comma, quotes and colon belong to the key, so it cannot match part of another member's name.
    const char* key = ",\"width\":";
    const size_t at = url.find(key);
    // A height must follow the width for the report to count as complete. atoi stops at the comma
    // after the number, so ,"width":35,"height":14 gives 35.
    return at == std::string::npos || url.find(",\"height\":", at) == std::string::npos
               ? -1
               : std::atoi(url.c_str() + at + std::strlen(key));
}

// A TrueType label measures its text when it renders; a new size reaches the page's callback
// for "action_label_preferrerd_size_changed" with the label's width and height in points.
TEST_F(AnimationCommandsTest, LabelSizeReportsReachThePage) {
    run(R"([{"exec": "addCallback", "callback": 11, "layer": "main", "node": "tt",
             "event": "action_label_preferrerd_size_changed"},
            {"exec": "setText", "layer": "main", "node": "tt", "text": "short"}])");
    // The label is measured while rendering, so without these frames no report would be sent.
    frames(2);
    ASSERT_EQ(urls_.size(), 1u);
    // Used for both reports below: callback number, layer and node must be the same in each, while
    // the sizes differ.
    const std::string prefix =
        R"(javascript:$.nativefn.callCallback(11, {"id":11,"layer":"main","node":"tt",)";
    EXPECT_EQ(urls_[0].rfind(prefix, 0), 0u) << urls_[0];
    const int oldWidth = reportedWidth(urls_[0]);
    // Also fails on the -1 that stands for a report without a size.
    EXPECT_GT(oldWidth, 0) << urls_[0];

    run(R"([{"exec": "setText", "layer": "main", "node": "tt", "text": "a much longer text"}])");
    frames(2);
    ASSERT_EQ(urls_.size(), 2u);
    EXPECT_EQ(urls_[1].rfind(prefix, 0), 0u) << urls_[1];
    // The longer text must give a larger width, which shows that the label was measured anew.
    EXPECT_GT(reportedWidth(urls_[1]), oldWidth) << urls_[1];
    // The same size again is not reported.
    run(R"([{"exec": "setText", "layer": "main", "node": "tt", "text": "a much longer text"}])");
    // The text is set again and rendered as before, so the missing report is due to the unchanged
    // size and not to missing frames.
    frames(2);
    EXPECT_EQ(urls_.size(), 2u);
}

TEST_F(AnimationCommandsTest, ScrollViewMeasuresItsContentAndScrollsToACentre) {
    // The fixture's nodes carry no scale of their own (0): give the content's branch one.
    engine("a").setScale(1.f);
    // World scale is the product along the branch, so "a" and "b" both need a scale other than 0
    // for the content to have a measurable size.
    engine("b").setScale(1.f);
    engine("b").setContentSize({200.f, 100.f});
    // The content of 200 × 100 fills the 100 × 100 viewport at 100 / 200 = 0.5 across and 100 /
    // 100 = 1 down. The larger of the two, 1, is the smallest zoom that leaves no gap.
    run(R"([{"exec": "setDragEnable", "layer": "main", "node": "d", "isEnable": true,
             "viewport": [100, 100], "contentLayer": "main", "contentNode": "b"}])");
    Mox::ABDrag* drag = dragOf("d");
    ASSERT_NE(drag, nullptr);
    // Measured in world space, where the layer is flipped: the height comes out positive.
    EXPECT_NEAR(drag->contentSize().width, 200.f, 1e-3f);
    EXPECT_NEAR(drag->contentSize().height, 100.f, 1e-3f);
    // The smallest zoom that still fills the 100 × 100 viewport.
    EXPECT_FLOAT_EQ(drag->minScale(), 1.f);

    frames(2);
    // Content point (150, 50) is to lie in the middle of the viewport, at (50, 50), so the content
    // has to shift by (-100, 0).
    run(R"([{"exec": "setPosition", "layer": "main", "node": "d", "center": [150, 50]}])");
    // Five seconds of frames give the scroll time to come to rest near its target.
    frames(300);
    // The horizontal scroll may stop slightly short of the target, hence the tolerance of 1.5.
    // Vertically there is nothing to move, so that check is tight.
    EXPECT_NEAR(engine("d").additionalTransform().tx, -100.f, 1.5f);
    EXPECT_NEAR(engine("d").additionalTransform().ty, 0.f, 1e-3f);
    // The drag scrolls through the additional transform and leaves the node's own position at the
    // origin.
    EXPECT_EQ(engine("d").position(), stage::Point());
}

}  // namespace
