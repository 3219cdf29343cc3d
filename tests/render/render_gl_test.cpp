// Render nodes that need a GLES2 context: scissor clipping at a 640 × 960 surface showing the
// 320 × 480 design space (retina scale 2), and the texture cache over real image files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/environment.h"
#include "render/node_scissor.h"
#include "render/texture_cache.h"
#include "render/tnode.h"
#include "tests/support/gl_scene.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

namespace fs = std::filesystem;

// Draws small scenes and loads small PNG files in a GLES2 context, then compares read-back pixels,
// texture pointers, reference counts and the live-texture count with expected values. The first
// fixture raises the retina scale after the base set-up and puts it back before the base
// tear-down. The texture fixture builds on it with a folder of images, a swapped resource root and
// a starting texture count that has to be met again after tear-down. The autorelease pool is
// drained before reference counts are read, so that pending releases do not blur the numbers.
constexpr int kWidth = 640;
constexpr int kHeight = 960;

class RenderGlTest : public moxtest::GlSceneTest {
  protected:
    RenderGlTest() : GlSceneTest(kWidth, kHeight) {}
    void SetUp() override {
        GlSceneTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so the derived one has
        // to stop by itself.
        if (IsSkipped()) {
            return;
        }
        setRetinaScale(2.f);
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too, so this has to work when the scale
        // was not raised.
        setRetinaScale(1.f);
        GlSceneTest::TearDown();
    }
};

// An untextured quad covering a design rectangle (points, origin bottom-left, y up).
stage::Sprite* quad(float x, float y, float w, float h, stage::Color3F color) {
    stage::Sprite* sprite = stage::Sprite::create();
    sprite->setContentSize(stage::Size(w, h));
    // With the anchor at (0, 0) the position is the lower-left corner, so x and y mean the
    // rectangle's origin and not its centre.
    sprite->setAnchorPoint(stage::Point(0, 0));
    sprite->setPosition(x, y);
    sprite->setColor(color);
    return sprite;
}

// Read-back pixel at a design point given top-left origin (as the scissor rectangle is).
const uint8_t* pixelAt(const platform::RgbaImage& image, float designX, float designYDown) {
    // Points become surface pixels: (41, 61) reads pixel (82, 122). The 2 is written out and has
    // to change together with the retina scale set in SetUp. Points have to stay below 320 × 480
    // to fall inside the frame.
    return image.at(static_cast<int>(designX * 2), static_cast<int>(designYDown * 2));
}

// The margin of 2 absorbs rounding of half intensities, such as 0.5 · 255 = 127.5 for the grey
// backdrop. Alpha is not compared.
void expectColor(const uint8_t* px, uint8_t r, uint8_t g, uint8_t b, const char* what) {
    EXPECT_NEAR(px[0], r, 2) << what;
    EXPECT_NEAR(px[1], g, 2) << what;
    EXPECT_NEAR(px[2], b, 2) << what;
}

// Scene: grey backdrop; a scissor layer clipping to (40, 60, 200, 120) points (top-left
// origin) whose children are a red quad over the upper half and a green one across the box's
// lower edge; then, after the layer, a blue quad that must not be clipped.
TEST_F(RenderGlTest, ScissorNodeClipsItsSubtreeOnly) {
    stage::Node root;
    // The z values fix the drawing order: backdrop at -1, scissor layer at 0, blue quad at 1. Blue
    // has to come last to show that clipping ended with the layer.
    root.addChild(quad(0, 0, 320, 480, {0.5f, 0.5f, 0.5f}), -1);
    TNode<NodeScissor> layer;
    layer.engine().setScissorRect(stage::Rect(40, 60, 200, 120));
    EXPECT_EQ(layer.engine().getScissorBox(), (AnimationBuilder::TRect<int16_t>{80, 600, 400, 240}))
        << "2·(480 − 180) = 600 from the bottom";
    layer.engine().addChild(quad(0, 240, 320, 240, {1, 0, 0}));
    // The box ends at 60 + 120 = 180 from the top, so this quad shows in rows 160..180 and is cut
    // in rows 180..200.
    layer.engine().addChild(quad(100, 280, 60, 40, {0, 1, 0}));  // design y-down 160..200
    root.addChild(&layer.engine(), 0);
    root.addChild(quad(250, 340, 60, 60, {0, 0, 1}), 1);

    const platform::RgbaImage frame = render(root);

    // Independent of the golden: inside the box the layer draws, outside it does not.
    expectColor(pixelAt(frame, 100, 100), 255, 0, 0, "red inside the box");
    expectColor(pixelAt(frame, 41, 61), 255, 0, 0, "red just inside the top-left corner");
    // One point outside the left edge at 40: pixel column 78, while the box starts at column 80.
    // Together with the probe at (41, 61) this pins the edge to within two points.
    expectColor(pixelAt(frame, 39, 100), 128, 128, 128, "left of the box: clipped");
    expectColor(pixelAt(frame, 100, 59), 128, 128, 128, "above the box: clipped");
    // The red quad reaches down to 240 as well, so grey here proves that both children are cut.
    expectColor(pixelAt(frame, 100, 190), 128, 128, 128, "green below the box: clipped");
    expectColor(pixelAt(frame, 120, 170), 0, 255, 0, "green inside the box");
    expectColor(pixelAt(frame, 280, 110), 0, 0, 255, "blue after the layer is not clipped");
    expectColor(pixelAt(frame, 300, 230), 128, 128, 128, "red outside the box: clipped");

    // Untextured quads on Mesa's rasteriser land exactly; no tolerance is needed.
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "node_scissor.png"),
                                       moxtest::GoldenTolerance{}));
    // The layer's engine node is embedded in a stack object, so it is taken out of the root before
    // the two go out of scope.
    root.removeChild(&layer.engine(), false);
}

TEST_F(RenderGlTest, ScissorOfWidthZeroDoesNotClip) {
    stage::Node root;
    TNode<NodeScissor> layer;
    // A width of 0 turns clipping off. If the empty box were applied as it stands, none of the red
    // quad would show.
    layer.engine().setScissorRect(stage::Rect(40, 60, 0, 120));
    layer.engine().addChild(quad(0, 0, 320, 480, {1, 0, 0}));
    root.addChild(&layer.engine(), 0);
    const platform::RgbaImage frame = render(root);
    expectColor(pixelAt(frame, 5, 5), 255, 0, 0, "far outside the zero-width box");
    expectColor(pixelAt(frame, 315, 475), 255, 0, 0, "opposite corner");
    root.removeChild(&layer.engine(), false);
}

// ---- Texture cache ------------------------------------------------------------------------

class RenderTextureCacheTest : public RenderGlTest {
  protected:
    void SetUp() override {
        RenderGlTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // ctest runs every case in its own process at the same time: each case writes its
        // fixture images into a folder of its own.
        dir_ = moxtest::freshCaseDir("textures");
        fs::create_directories(dir_ / "img");
        // The two widths differ, so pixelWidth() tells which image a texture was made from.
        writeImage("img/a.png", 4, 2);
        writeImage("img/b.png", 2, 2);
        // The root is saved before it is replaced, because TearDown hands it back.
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        TextureCache::setFullPathRelativeToResourceDirectory(false);
        liveAtStart_ = stage::Texture::liveCount();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            TextureCache::setFullPathRelativeToResourceDirectory(false);
            stage::FileUtils::instance().setResourceRoot(savedRoot_);
        }
        // Several cases end with textures still in the cache, so the count is compared after the
        // base tear-down and not before it.
        RenderGlTest::TearDown();
        if (!IsSkipped()) {
            EXPECT_EQ(stage::Texture::liveCount(), liveAtStart_) << "textures leaked";
        }
    }
    void writeImage(const std::string& name, int w, int h) {
        platform::RgbaImage image;
        image.width = w;
        image.height = h;
        // The cast comes first so that the product is computed as size_t. A 4 × 2 image gets 32
        // bytes, with alpha 200 like the colours.
        image.pixels.assign(static_cast<size_t>(w) * h * 4, 200);
        // ASSERT_TRUE leaves this helper alone: a failed write fails the test, but SetUp carries
        // on.
        ASSERT_TRUE(platform::writePngFile((dir_ / name).string(), image));
    }
    std::string pngBytes(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static stage::TextureCache& engineCache() { return stage::TextureCache::shared(); }

    fs::path dir_;
    std::string savedRoot_;
    size_t liveAtStart_ = 0;
};

TEST_F(RenderTextureCacheTest, LeadingSlashNamesTheSameTexture) {
    // The second argument says whether the caller takes a reference of its own: with false the
    // cache stays the sole holder, with true the caller owes a releaseTexture.
    stage::Texture* plain = TextureCache::getTexture("img/a.png", false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(TextureCache::getTexture("/img/a.png", false), plain);
    EXPECT_EQ(engineCache().keyForTexture(plain), "img/a.png");
    EXPECT_EQ(plain->pixelWidth(), 4);
    EXPECT_EQ(TextureCache::getTexture("img/missing.png", true), nullptr);
    EXPECT_EQ(TextureCache::getTexture(nullptr, true), nullptr);
}

TEST_F(RenderTextureCacheTest, ReleasedTexturesStayCachedUntilCleaned) {
    stage::Texture* t = TextureCache::getTexture("img/a.png", true);
    ASSERT_EQ(TextureCache::getTexture("img/a.png", true), t);
    stage::AutoreleasePool::drain();
    EXPECT_EQ(t->referenceCount(), 3u) << "the cache and two users";
    TextureCache::releaseTexture(t);
    // Release works by pointer and by path. Each call gives back one user's reference, so the
    // count goes from 3 to 1.
    TextureCache::releaseTexture("img/a.png");
    EXPECT_EQ(engineCache().textureForKey("img/a.png"), t) << "the cache still holds it";
    const size_t live = stage::Texture::liveCount();
    TextureCache::cleanTexture();
    EXPECT_EQ(engineCache().textureForKey("img/a.png"), nullptr);
    EXPECT_EQ(stage::Texture::liveCount(), live - 1) << "freed: nobody else held it";
}

TEST_F(RenderTextureCacheTest, CleanKeepsTexturesThatUsersHold) {
    stage::Texture* held = TextureCache::getTexture("img/a.png", true);
    TextureCache::getTexture("img/b.png", false);
    stage::AutoreleasePool::drain();
    // Cleaning goes by reference count: a.png has two holders and stays, while b.png is held by
    // the cache alone and goes.
    TextureCache::cleanTexture();
    EXPECT_EQ(engineCache().textureForKey("img/a.png"), held);
    EXPECT_EQ(engineCache().textureForKey("img/b.png"), nullptr);
    TextureCache::releaseTexture(held);
}

TEST_F(RenderTextureCacheTest, LastUsersReleaseOutsideTheCacheDestroysTheTexture) {
    stage::Texture* t = TextureCache::getTexture("img/a.png", true);
    stage::AutoreleasePool::drain();
    engineCache().removeTextureForKey("img/a.png");  // the cache lets go first
    ASSERT_EQ(t->referenceCount(), 1u);
    const size_t live = stage::Texture::liveCount();
    TextureCache::releaseTexture(t);
    // The pointer may not be read after the last release, so the destruction is checked through
    // the live count.
    EXPECT_EQ(stage::Texture::liveCount(), live - 1);
}

// A user that gives back a reference it never took while only the cache holds the texture:
// the texture goes once (taken out of the cache); it is not released a second time.
TEST_F(RenderTextureCacheTest, ReleaseAtCountOneInTheCacheDestroysOnce) {
    stage::Texture* t = TextureCache::getTexture("img/b.png", false);
    stage::AutoreleasePool::drain();
    ASSERT_EQ(t->referenceCount(), 1u);
    const size_t live = stage::Texture::liveCount();
    TextureCache::releaseTexture(t);
    EXPECT_EQ(engineCache().textureForKey("img/b.png"), nullptr);
    // A drop of exactly one, together with the missing key, shows that the cache entry and the
    // texture went together.
    EXPECT_EQ(stage::Texture::liveCount(), live - 1);
}

TEST_F(RenderTextureCacheTest, PresetTextureIsFoundWithoutTheFileSystem) {
    const std::string bytes = pngBytes("img/a.png");
    EXPECT_FALSE(TextureCache::isPresetTexture("bundle/x.png"));
    TextureCache::presetTexture("bundle/x.png", bytes.data(), static_cast<unsigned>(bytes.size()));
    ASSERT_TRUE(TextureCache::isPresetTexture("bundle/x.png"));
    stage::Texture* preset = TextureCache::getTexture("bundle/x.png", false);
    ASSERT_NE(preset, nullptr) << "no such file exists: it came from the preset";
    EXPECT_EQ(preset->pixelWidth(), 4);

    const std::string other = pngBytes("img/b.png");
    TextureCache::presetTexture("bundle/x.png", other.data(), static_cast<unsigned>(other.size()));
    // The pointer is compared because the second image is 2 pixels wide: replacing the preset
    // would change what existing users draw.
    EXPECT_EQ(TextureCache::getTexture("bundle/x.png", false), preset) << "second preset ignored";

    // 12 is the length of the text without its terminating zero. Bytes that do not decode leave no
    // preset behind.
    TextureCache::presetTexture("bundle/bad.png", "not an image", 12);
    EXPECT_FALSE(TextureCache::isPresetTexture("bundle/bad.png"));
}

TEST_F(RenderTextureCacheTest, FullPathFlagLoadsThroughTheResolvedPath) {
    // The flag is static and outlives the test, so TearDown sets it back to false.
    TextureCache::setFullPathRelativeToResourceDirectory(true);
    EXPECT_TRUE(TextureCache::isFullPathRelativeToResourceDirectory());
    stage::Texture* t = TextureCache::getTexture("img/a.png", false);
    ASSERT_NE(t, nullptr);
    const std::string full = stage::FileUtils::instance().fullPathForFilename("img/a.png");
    EXPECT_EQ(engineCache().keyForTexture(t), full);
    EXPECT_EQ(TextureCache::getTexture("img/a.png", false), t) << "the same texture again";
    // Asking twice by the relative name leaves a single entry, stored under the full path.
    EXPECT_EQ(engineCache().textureCount(), 1u);
}

}  // namespace
}  // namespace GL2
