// Image sprites on a GLES2 context: UV regions, sizes, blend modes, tiling, texture lifetime,
// the normal map's program choice, and golden frames of a tiled, an additive and a lit
// normal-mapped sprite. The frame is 160 × 240 pixels over the 320 × 480 design space; the
// sprites hang under a root flipped as a layer's is (origin top-left, y down).
//
// Fixture images are drawn by the test into a folder of its own (ctest runs the cases at once).
//
// Tolerances: Mesa's llvmpipe renders these frames bit-exactly from run to run; a channel
// delta of 2 absorbs the rounding of linear filtering, blending and the lighting program's
// arithmetic on other Mesa drivers.
#include <GLES2/gl2.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_program.h"
#include "engine/gl_view.h"
#include "engine/message_box.h"
#include "engine/node.h"
#include "engine/program_cache.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/light_source.h"
#include "render/sprite_base.h"
#include "render/sprite_normal.h"
#include "render/sprite_tiling_base.h"
#include "render/texture_cache.h"
#include "tests/support/gl_scene.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

namespace fs = std::filesystem;
using stage::Point;
using stage::Rect;
using stage::Size;

constexpr int kWidth = 160;
constexpr int kHeight = 240;

using PixelFn = std::function<void(int x, int y, uint8_t* rgba)>;

platform::RgbaImage drawImage(int w, int h, const PixelFn& fn) {
    platform::RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            fn(x, y, image.at(x, y));
        }
    }
    return image;
}

void setRgb(uint8_t* px, uint8_t r, uint8_t g, uint8_t b) {
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = 255;
}

// A light at a fixed place, standing in for the layer's light node.
struct FixedLight : LightSource {
    LightParams params;
    LightParams lightParams() const override { return params; }
};

class SpriteGlTest : public moxtest::GlSceneTest {
  protected:
    SpriteGlTest() : GlSceneTest(kWidth, kHeight) {}
    void SetUp() override {
        GlSceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        stage::clearShownMessages();

        dir_ = moxtest::freshCaseDir("sprites");
        writeFixtures();
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        liveAtStart_ = stage::Texture::liveCount();

        // A layer's root: origin at the screen's top-left corner, y down.
        layer_.setPosition(0, 480);
        layer_.setScaleY(-1.f);
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        setCurrentLight(nullptr);
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
        TextureCache::cleanTexture();
        EXPECT_EQ(stage::Texture::liveCount(), liveAtStart_) << "textures leaked";
        GlSceneTest::TearDown();
    }

    void write(const std::string& name, const platform::RgbaImage& image) {
        ASSERT_TRUE(platform::writePngFile((dir_ / name).string(), image));
    }

    void writeFixtures() {
        // Four quadrants: red, green / blue, white.
        write("grid.png", drawImage(32, 32, [](int x, int y, uint8_t* px) {
                  const bool right = x >= 16;
                  const bool bottom = y >= 16;
                  if (!bottom) {
                      right ? setRgb(px, 0, 200, 0) : setRgb(px, 220, 0, 0);
                  } else {
                      right ? setRgb(px, 255, 255, 255) : setRgb(px, 0, 0, 220);
                  }
              }));
        // Left half red, right half blue; the top rows of the right half are yellow.
        write("strip.png", drawImage(256, 128, [](int x, int y, uint8_t* px) {
                  if (x < 128) {
                      setRgb(px, 255, 0, 0);
                  } else {
                      y < 16 ? setRgb(px, 255, 255, 0) : setRgb(px, 0, 0, 255);
                  }
              }));
        write("odd.png", drawImage(100, 64, [](int, int, uint8_t* px) { setRgb(px, 9, 9, 9); }));
        write("wide.png", drawImage(128, 64, [](int, int, uint8_t* px) { setRgb(px, 9, 9, 9); }));
        // A soft round glow, brightest in the middle, fully opaque.
        write("glow.png", drawImage(64, 64, [](int x, int y, uint8_t* px) {
                  const float dx = (float(x) + 0.5f - 32.f) / 32.f;
                  const float dy = (float(y) + 0.5f - 32.f) / 32.f;
                  const float v = std::max(0.f, 1.f - std::sqrt(dx * dx + dy * dy));
                  setRgb(px, uint8_t(200.f * v), uint8_t(120.f * v), uint8_t(40.f * v));
              }));
        // An even grey stone and its normal map: a dome whose normals lean outward, with some
        // specular strength in the blue channel.
        write("stone.png",
              drawImage(64, 64, [](int, int, uint8_t* px) { setRgb(px, 200, 190, 170); }));
        write("stone_n.png", drawImage(64, 64, [](int x, int y, uint8_t* px) {
                  float nx = (float(x) + 0.5f - 32.f) / 32.f;
                  // Image rows run down; the dome's normal y points up on screen.
                  float ny = -(float(y) + 0.5f - 32.f) / 32.f;
                  const float r2 = nx * nx + ny * ny;
                  if (r2 > 0.81f) {
                      nx = ny = 0.f;
                  }
                  setRgb(px, uint8_t(std::lround((nx * 0.5f + 0.5f) * 255.f)),
                         uint8_t(std::lround((ny * 0.5f + 0.5f) * 255.f)), 64);
              }));
    }

    platform::RgbaImage render() { return GlSceneTest::render(root_); }

    // Hangs a render node under the layer at a layer position (its centre by default anchor).
    void place(SpriteNode& node, float x, float y) {
        node.engineNode.setPosition(x, y);
        layer_.addChild(&node.engineNode, 0);
    }

    // The frame pixel at a layer point (origin top-left, y down, half scale).
    static const uint8_t* pixelAt(const platform::RgbaImage& frame, float x, float y) {
        return frame.at(int(x / 2.f), int(y / 2.f));
    }

    void showScene() { root_.addChild(&layer_, 0); }
    void hideScene() { root_.removeChild(&layer_, false); }

    fs::path dir_;
    std::string savedRoot_;
    size_t liveAtStart_ = 0;
    stage::Node root_;
    stage::Node layer_;
};

void expectRect(const Rect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_FLOAT_EQ(r.origin.x, x) << what;
    EXPECT_FLOAT_EQ(r.origin.y, y) << what;
    EXPECT_FLOAT_EQ(r.size.width, w) << what;
    EXPECT_FLOAT_EQ(r.size.height, h) << what;
}

// ---- Regions and sizes -----------------------------------------------------------------------

TEST_F(SpriteGlTest, UvRegionShowsItsTexelsAtTheGivenSize) {
    SpriteBase<stage::Sprite> sprite;
    ASSERT_TRUE(sprite.setImage("/strip.png", Size(64, 64), Rect(0.5f, 0, 0.5f, 1), false));
    expectRect(sprite.getSprite().textureRect(), 128, 0, 128, 128, "texels of the right half");
    expectRect(sprite.getTextureUVRect(), 0.5f, 0, 0.5f, 1, "the UV rectangle given");
    EXPECT_EQ(sprite.getSize(), Size(64, 64));
    EXPECT_TRUE(sprite.getSprite().isFlipY()) << "upright under the flipped layer root";
    expectRect(sprite.getInitTextureCoords(), 0, 0, 1, 1, "plain sprites report the unit rect");

    // Upright on screen: the yellow top rows of the right half are at the sprite's top.
    place(sprite, 160, 240);
    showScene();
    const platform::RgbaImage frame = render();
    hideScene();
    const uint8_t* top = pixelAt(frame, 160, 210);
    const uint8_t* middle = pixelAt(frame, 160, 250);
    EXPECT_GT(top[0], 200);
    EXPECT_GT(top[1], 200) << "yellow at the top";
    EXPECT_LT(middle[0], 30);
    EXPECT_GT(middle[2], 200) << "blue below";
}

// setSize stretches the same region; a later UV change keeps the stretched size.
TEST_F(SpriteGlTest, SizeStretchesTheRegionAndSurvivesUvChanges) {
    SpriteBase<stage::Sprite> sprite;
    ASSERT_TRUE(sprite.setImage("strip.png", Size(64, 64), Rect(0.5f, 0, 0.5f, 1), false));
    sprite.setSize(Size(100, 30));
    expectRect(sprite.getSprite().textureRect(), 128, 0, 128, 128, "region unchanged");
    sprite.setTextureUVRect(Rect(0, 0, 0.25f, 0.5f));
    expectRect(sprite.getSprite().textureRect(), 0, 0, 64, 64, "new region in texels");
    EXPECT_EQ(sprite.getSize(), Size(100, 30));

    sprite.setTextureRect(Rect(10, 20, 30, 40), true);
    EXPECT_EQ(sprite.getSize(), Size(30, 40)) << "a texel region is shown at its own size";
    EXPECT_TRUE(sprite.getSprite().isTextureRectRotated());
    sprite.setTextureUVRect(Rect(0, 0, 0.5f, 0.5f));
    EXPECT_TRUE(sprite.getSprite().isTextureRectRotated()) << "rotated flag kept";
}

TEST_F(SpriteGlTest, ImageThatDoesNotLoadLeavesNoTexture) {
    SpriteTilingBase<stage::Sprite> sprite;
    ASSERT_TRUE(sprite.setImage("grid.png", Size(32, 32), Rect(0, 0, 1, 1), false));
    EXPECT_FALSE(sprite.setImage("missing.png", Size(32, 32), Rect(0.5f, 0, 0.5f, 1), false));
    EXPECT_EQ(sprite.getTexture(), nullptr) << "the previous texture is dropped already";
    expectRect(sprite.getTextureUVRect(), 0, 0, 0, 0, "no texture, no region");
    sprite.setTextureUVRect(Rect(0.5f, 0.5f, 0.5f, 0.5f));  // ignored without texture
    sprite.setTilingTexture();
    EXPECT_TRUE(stage::shownMessages().empty());
    EXPECT_FALSE(sprite.isTilingApplied());
    EXPECT_FALSE(sprite.setImage(nullptr, Size(1, 1), Rect(0, 0, 1, 1), false));
}

// ---- Blend modes -----------------------------------------------------------------------------

TEST_F(SpriteGlTest, BlendModeIsKeptAcrossImagesAndUnknownValuesAreIgnored) {
    SpriteBase<stage::Sprite> sprite;
    EXPECT_EQ(sprite.getBlendMode(), BlendMode::Alpha) << "never set";
    sprite.setBlendMode(BlendMode::Add);
    ASSERT_TRUE(sprite.setImage("glow.png", Size(64, 64), Rect(0, 0, 1, 1), false));
    EXPECT_EQ(sprite.getBlendMode(), BlendMode::Add) << "setting a texture resets the engine's";
    ASSERT_TRUE(sprite.setImage("grid.png", Size(64, 64), Rect(0, 0, 1, 1), false));
    EXPECT_EQ(sprite.getBlendMode(), BlendMode::Add) << "still additive with another image";
    EXPECT_EQ(sprite.getSprite().blendFunc(), stage::BlendFunc::additive());

    sprite.setBlendMode(BlendMode::fromRaw(7));
    EXPECT_EQ(sprite.getBlendMode(), BlendMode::Add) << "an unknown value changes nothing";
    sprite.setBlendMode(BlendMode::Alpha);
    EXPECT_EQ(sprite.getSprite().blendFunc(), stage::BlendFunc::alphaPremultiplied());
    EXPECT_TRUE(sprite.getSprite().isOpacityModifyRgb());
}

// ---- Tiling ----------------------------------------------------------------------------------

TEST_F(SpriteGlTest, TilingRefusesTexturesWhoseSidesAreNotPowersOfTwo) {
    SpriteTilingBase<stage::Sprite> sprite;
    ASSERT_TRUE(sprite.setImage("odd.png", Size(100, 64), Rect(0, 0, 1, 1), false));
    sprite.setTilingTexture();
    sprite.setTilingTexture();
    const auto shown = stage::shownMessages();
    ASSERT_EQ(shown.size(), 2u) << "shown at every attempt";
    EXPECT_EQ(shown[0].title, "Invalid Texture");
    EXPECT_EQ(shown[0].text, "Cannot tile texture: (dimessions[100, 64] should both be 2^N).");
    EXPECT_EQ(sprite.getTexture()->texParameters().wrapS, unsigned(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(sprite.getTexture()->texParameters().wrapT, unsigned(GL_CLAMP_TO_EDGE));
    EXPECT_FALSE(sprite.isTilingApplied());
}

TEST_F(SpriteGlTest, TilingSetsRepeatOncePerNode) {
    SpriteTilingBase<stage::Sprite> sprite;
    sprite.setTilingTexture();  // as the factory does, before any image: nothing happens
    EXPECT_FALSE(sprite.isTilingApplied());
    ASSERT_TRUE(sprite.setImage("wide.png", Size(128, 64), Rect(0.25f, 0, 0.5f, 1), false));
    expectRect(sprite.getInitTextureCoords(), 0.25f, 0, 0.5f, 1, "remembered by setImage");
    stage::Texture* texture = sprite.getTexture();
    EXPECT_EQ(texture->texParameters().wrapS, unsigned(GL_CLAMP_TO_EDGE));

    sprite.setTilingTexture();  // the first UV-track update after the image
    const stage::TexParams repeat{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    EXPECT_EQ(texture->texParameters(), repeat);
    EXPECT_TRUE(stage::shownMessages().empty());

    // Applied once: later calls leave the texture's parameters to whoever changed them.
    texture->setTexParameters({GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
    sprite.setTilingTexture();
    EXPECT_EQ(texture->texParameters().wrapS, unsigned(GL_CLAMP_TO_EDGE));
    ASSERT_TRUE(sprite.setImage("wide.png", Size(128, 64), Rect(0, 0, 1, 1), false));
    EXPECT_TRUE(sprite.isTilingApplied()) << "a new image does not clear the flag";

    SpriteBase<stage::Sprite> plain;
    ASSERT_TRUE(plain.setImage("grid.png", Size(32, 32), Rect(0, 0, 1, 1), false));
    plain.setTilingTexture();
    EXPECT_EQ(plain.getTexture()->texParameters().wrapS, unsigned(GL_CLAMP_TO_EDGE))
        << "plain sprites do not tile";
}

// ---- Texture lifetime ------------------------------------------------------------------------

TEST_F(SpriteGlTest, TextureLoadedByPathStaysCachedAfterItsLastSpriteUntilCleaned) {
    const size_t live = stage::Texture::liveCount();
    {
        SpriteBase<stage::Sprite> a;
        SpriteTilingBase<stage::Sprite> b;
        ASSERT_TRUE(a.setImage("grid.png", Size(32, 32), Rect(0, 0, 1, 1), false));
        ASSERT_TRUE(b.setImage("grid.png", Size(32, 32), Rect(0, 0, 1, 1), false));
        stage::AutoreleasePool::drain();
        EXPECT_EQ(a.getTexture()->referenceCount(), 3u) << "the cache and two sprites";
    }
    stage::Texture* cached = stage::TextureCache::shared().textureForKey("grid.png");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->referenceCount(), 1u) << "only the cache holds it";
    TextureCache::cleanTexture();
    EXPECT_EQ(stage::TextureCache::shared().textureForKey("grid.png"), nullptr);
    EXPECT_EQ(stage::Texture::liveCount(), live);
}

// A texture handed over by the caller that nobody else holds goes with the sprite's drop,
// once: giving back the sprite's last reference must not touch the texture afterwards.
TEST_F(SpriteGlTest, UncachedTextureHeldOnlyBySpriteIsFreedOnce) {
    const size_t live = stage::Texture::liveCount();
    SpriteBase<stage::Sprite> sprite;
    sprite.setTexture(stage::Texture::createWithImage(
        drawImage(8, 8, [](int, int, uint8_t* px) { setRgb(px, 1, 2, 3); })));
    stage::AutoreleasePool::drain();
    ASSERT_NE(sprite.getTexture(), nullptr);
    ASSERT_EQ(sprite.getTexture()->referenceCount(), 1u);
    EXPECT_TRUE(sprite.getSprite().isFlipY());
    EXPECT_FALSE(sprite.setImage("missing.png", Size(8, 8), Rect(0, 0, 1, 1), false));
    EXPECT_EQ(stage::Texture::liveCount(), live);
}

// ---- Normal maps -----------------------------------------------------------------------------

TEST_F(SpriteGlTest, NormalMapChoosesTheLightingProgram) {
    const size_t live = stage::Texture::liveCount();
    {
        SpriteNormal sprite;
        ASSERT_TRUE(sprite.setImage("stone.png", Size(64, 64), Rect(0, 0, 1, 1), false));
        EXPECT_FALSE(sprite.getSprite().isLit());
        EXPECT_EQ(sprite.getSprite().program(),
                  stage::ProgramCache::shared().positionTextureColor());

        sprite.setNormalMap("/stone_n.png");
        ASSERT_TRUE(sprite.getSprite().isLit());
        stage::GlProgram* lit = sprite.getSprite().program();
        EXPECT_FALSE(stage::ProgramCache::shared().isStandardProgram(lit));
        for (const char* name : {"u_normal", "u_lightPos", "u_lightTargetPos", "u_color",
                                 "u_lightColor", "u_radius"}) {
            EXPECT_GE(lit->uniformLocation(name), 0) << name;
        }
        ASSERT_TRUE(sprite.setImage("glow.png", Size(64, 64), Rect(0, 0, 1, 1), false));
        EXPECT_EQ(sprite.getSprite().program(), lit) << "a new image keeps the lighting";

        SpriteNormal other;
        other.setNormalMap("stone_n.png");
        EXPECT_EQ(other.getSprite().program(), lit) << "one program for all lit sprites";
        other.setNormalMap("missing_n.png");
        EXPECT_FALSE(other.getSprite().isLit());
        EXPECT_EQ(other.getSprite().program(), stage::ProgramCache::shared().positionColor())
            << "no normal map and no texture: the untextured standard program";
    }
    stage::AutoreleasePool::drain();
    TextureCache::cleanTexture();
    EXPECT_EQ(stage::Texture::liveCount(), live) << "normal maps given back";
}

// ---- Golden frames ---------------------------------------------------------------------------

// A 32 × 32 grid image stretched over 192 × 192 points with the UV rectangle (0.25, 0.25, 3,
// 3): three repeats across, starting inside the first tile.
TEST_F(SpriteGlTest, TiledSpriteRepeatsItsTexture) {
    SpriteTilingBase<stage::Sprite> sprite;
    ASSERT_TRUE(sprite.setImage("grid.png", Size(192, 192), Rect(0, 0, 1, 1), false));
    sprite.setTilingTexture();
    sprite.setTextureUVRect(Rect(0.25f, 0.25f, 3, 3));
    place(sprite, 160, 240);
    showScene();
    const platform::RgbaImage frame = render();
    hideScene();

    // One repeat is 64 points: pixels one repeat apart show the same texel.
    for (float x : {80.f, 120.f}) {
        const uint8_t* a = pixelAt(frame, x, 180);
        const uint8_t* b = pixelAt(frame, x + 64, 180 + 64);
        EXPECT_NEAR(a[0], b[0], 2);
        EXPECT_NEAR(a[1], b[1], 2);
        EXPECT_NEAR(a[2], b[2], 2);
    }
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "sprite_tiled.png"),
                                       {2, 0, 255.0}));
}

// Two additive glows overlapping over an opaque backdrop, and a normal one beside them.
TEST_F(SpriteGlTest, AdditiveSpritesAddUp) {
    stage::Sprite* backdrop = stage::Sprite::create();
    backdrop->setContentSize(Size(320, 480));
    backdrop->setAnchorPoint(Point(0, 0));
    backdrop->setColor({0.1f, 0.1f, 0.3f});
    layer_.addChild(backdrop, -1);

    SpriteBase<stage::Sprite> left;
    SpriteBase<stage::Sprite> right;
    SpriteBase<stage::Sprite> normal;
    for (SpriteBase<stage::Sprite>* s : {&left, &right, &normal}) {
        ASSERT_TRUE(s->setImage("glow.png", Size(128, 128), Rect(0, 0, 1, 1), false));
    }
    left.setBlendMode(BlendMode::Add);
    right.setBlendMode(BlendMode::Add);
    place(left, 130, 180);
    place(right, 190, 180);
    place(normal, 160, 340);
    showScene();
    const platform::RgbaImage frame = render();
    hideScene();
    layer_.removeChild(backdrop, true);

    const uint8_t* overlap = pixelAt(frame, 160, 180);
    const uint8_t* single = pixelAt(frame, 100, 180);
    EXPECT_GT(overlap[0], single[0] + 40) << "both glows add there";
    EXPECT_GE(pixelAt(frame, 130, 180)[2], 76) << "the backdrop's blue shows through";
    EXPECT_NEAR(pixelAt(frame, 160, 340)[2], 39, 2) << "the opaque normal sprite replaces it";
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "sprite_additive.png"),
                                       {2, 0, 255.0}));
}

// A stone dome lit by a light up and to the left of it, aimed at its centre; the same stone
// without any current light is black.
TEST_F(SpriteGlTest, NormalMappedSpriteIsLitByTheCurrentLight) {
    SpriteNormal lit;
    ASSERT_TRUE(lit.setImage("stone.png", Size(128, 128), Rect(0, 0, 1, 1), false));
    lit.setNormalMap("stone_n.png");
    place(lit, 160, 200);

    FixedLight light;
    light.params.position = Point(90, 130);
    light.params.target = Point(160, 200);
    light.params.ambient = Color{0.15f, 0.15f, 0.15f};
    light.params.lightColor = Color{1.f, 0.95f, 0.8f};
    light.params.strength = 1.2f;
    light.params.distance = 120.f;
    light.params.radius = 60.f;
    light.params.outerRadius = 110.f;
    setCurrentLight(&light);

    showScene();
    const platform::RgbaImage frame = render();
    const uint8_t* facing = pixelAt(frame, 130, 170);
    const uint8_t* away = pixelAt(frame, 190, 230);
    EXPECT_GT(facing[0], away[0] + 40) << "the side facing the light is brighter";
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "sprite_normal.png"),
                                       {2, 0, 255.0}));

    // The surface goes and comes back: the lighting program and the normal map are rebuilt
    // with every other GL object, and the sprite draws the same.
    ASSERT_TRUE(context()->recreate());
    stage::Renderer::shared().recoverFromContextLoss();
    const platform::RgbaImage again = render();
    EXPECT_TRUE(moxtest::compareImages(again, frame, {2, 0, 255.0}).matches)
        << "lit the same after a context loss";

    clearCurrentLight(&light);
    const platform::RgbaImage dark = render();
    hideScene();
    const uint8_t* px = pixelAt(dark, 160, 200);
    EXPECT_LE(px[0] + px[1] + px[2], 3) << "no light: black";
}

}  // namespace
}  // namespace GL2
