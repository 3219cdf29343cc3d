// Frames of small sprite scenes compared with golden PNGs, and a context loss in the middle of
// a run. The frame is 160 × 240 pixels over the 320 × 480 design space.
//
// Tolerances: Mesa's llvmpipe renders these scenes bit-exactly from run to run; the channel
// delta of 2 absorbs the rounding of linear filtering and blending on other Mesa drivers.
#include <GLES2/gl2.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "render_fixture.h"
#include "tests/support/golden.h"

namespace {

using enginetest::RenderTest;
using stage::BlendFunc;
using stage::Node;
using stage::Point;
using stage::Rect;
using stage::Size;
using stage::Sprite;
using stage::Texture;

Sprite* spriteOf(Texture* texture, const Size& size, const Point& position,
                 const Point& anchor = Point(0.5f, 0.5f)) {
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setTextureRect(sprite->textureRect(), false, size);
    sprite->setPosition(position);
    sprite->setAnchorPoint(anchor);
    return sprite;
}

// An untextured sprite: a rectangle in its colour.
Sprite* panel(const Size& size, const Point& position, const stage::Color3F& color) {
    Sprite* sprite = Sprite::create();
    sprite->setContentSize(size);
    sprite->setAnchorPoint(Point(0, 0));
    sprite->setPosition(position);
    sprite->setColor(color);
    return sprite;
}

// Design point → the frame pixel whose centre is nearest (rows top-down, half scale).
const uint8_t* pixelAt(const platform::RgbaImage& frame, float x, float y) {
    return frame.at(int(x / 2.f), int((480.f - y) / 2.f));
}

class GoldenTest : public RenderTest {
  public:
    Texture* quad() { return fixtureTexture("quad4.png"); }
    Texture* checker() { return fixtureTexture("checker.png"); }
    Texture* atlas() { return fixtureTexture("atlas.png"); }

    // A group rotated, scaled and anchored, with flipped children two levels deep.
    Node* hierarchy() {
        Node* root = Node::create();
        root->setAntiAlias(false);  // crisp quadrants: the golden then shows exact texels
        Node* group = Node::create();
        group->setContentSize(Size(100, 100));
        group->setAnchorPoint(Point(0.5f, 0.5f));
        group->setPosition(160, 240);
        group->setRotation(30);
        group->setScale(1.5f);
        root->addChild(group);
        group->addChild(spriteOf(quad(), Size(60, 60), Point(50, 50)));
        Sprite* flipped = spriteOf(quad(), Size(40, 80), Point(100, 100), Point(0, 0));
        flipped->setFlipX(true);
        flipped->setRotation(-45);
        flipped->setScaleY(0.5f);
        group->addChild(flipped);
        Sprite* grandchild = spriteOf(quad(), Size(30, 30), Point(0, 0), Point(1, 1));
        grandchild->setFlipY(true);
        flipped->addChild(grandchild);
        return root;
    }

    // Opaque background, a half-transparent sprite and an additive one overlapping it.
    Node* blending() {
        Node* root = Node::create();
        root->addChild(panel(Size(320, 480), Point(0, 0), {0.2f, 0.2f, 0.6f}));
        Sprite* translucent = spriteOf(checker(), Size(160, 160), Point(130, 260));
        translucent->setAlpha(0.5f);
        translucent->setAntiAlias(false);
        root->addChild(translucent);
        Sprite* additive = spriteOf(quad(), Size(160, 160), Point(190, 200));
        additive->setBlendFunc(BlendFunc::additive());
        additive->setAntiAlias(false);
        root->addChild(additive);
        return root;
    }

    // A colour multiplier on a group reaches every sprite below it, multiplied level by level;
    // a cascading alpha does the same for opacity.
    Node* colorCascade() {
        Node* root = Node::create();
        Node* tinted = Node::create();
        tinted->setColor({1.f, 0.5f, 0.25f});
        root->addChild(tinted);
        tinted->addChild(panel(Size(140, 200), Point(10, 260), {1, 1, 1}));
        Node* inner = Node::create();
        inner->setColor({0.5f, 1.f, 1.f});
        tinted->addChild(inner);
        inner->addChild(panel(Size(140, 200), Point(170, 260), {1, 1, 1}));
        Node* faded = Node::create();
        faded->setCascadeAlpha(true);
        faded->setAlpha(0.5f);
        tinted->addChild(faded);
        faded->addChild(panel(Size(300, 200), Point(10, 20), {1, 1, 1}));
        return root;
    }

    // The same checker texture magnified eightfold, nearest on the left, linear on the right,
    // in one frame (the texture's filter switches between the two draws).
    Node* filtering() {
        Node* root = Node::create();
        Sprite* nearest = spriteOf(checker(), Size(128, 128), Point(80, 240));
        nearest->setAntiAlias(false);
        root->addChild(nearest);
        root->addChild(spriteOf(checker(), Size(128, 128), Point(240, 240)));
        return root;
    }

    // A region twice the texture's size, centred on it: a repeating texture shows the checker
    // four times over (left); a clamped one stretches its edge texels (right).
    Node* regionBeyondTexture() {
        Node* root = Node::create();
        root->setAntiAlias(false);
        Texture* repeating = checker();
        repeating->setTexParameters({GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT});
        Sprite* tiled = Sprite::createWithTexture(repeating);
        tiled->setTextureRect(Rect(-2, -2, 8, 8), false, Size(128, 128));
        tiled->setPosition(80, 240);
        root->addChild(tiled);
        Sprite* clamped = Sprite::createWithTexture(quad());
        clamped->setTextureRect(Rect(-2, -2, 8, 8), false, Size(128, 128));
        clamped->setPosition(240, 240);
        root->addChild(clamped);
        return root;
    }

    // The same 4 × 6 image from an atlas, upright on the left and from its rotated copy on the
    // right.
    Node* rotatedAtlas() {
        Node* root = Node::create();
        root->setAntiAlias(false);
        Sprite* upright = Sprite::createWithTexture(atlas(), Rect(0, 0, 4, 6), false);
        upright->setTextureRect(Rect(0, 0, 4, 6), false, Size(120, 180));
        upright->setPosition(80, 240);
        root->addChild(upright);
        Sprite* rotated = Sprite::createWithTexture(atlas(), Rect(8, 0, 4, 6), true);
        rotated->setTextureRect(Rect(8, 0, 4, 6), true, Size(120, 180));
        rotated->setPosition(240, 240);
        root->addChild(rotated);
        return root;
    }
};

TEST_F(GoldenTest, ScenesMatchTheirGoldens) {
    struct Case {
        const char* name;
        std::function<Node*(GoldenTest&)> build;
        const char* golden;
        moxtest::GoldenTolerance tolerance;
    };
    const Case cases[] = {
        {"sprite hierarchy with rotation, scale, anchor and flips",
         [](GoldenTest& t) { return t.hierarchy(); },
         "sprite_hierarchy.png",
         {2, 0, 255.0}},
        {"alpha and additive blending",
         [](GoldenTest& t) { return t.blending(); },
         "blending.png",
         {2, 0, 255.0}},
        {"colour multiplier and alpha cascading over a subtree",
         [](GoldenTest& t) { return t.colorCascade(); },
         "color_cascade.png",
         {2, 0, 255.0}},
        {"nearest versus linear filtering",
         [](GoldenTest& t) { return t.filtering(); },
         "filtering.png",
         {2, 0, 255.0}},
        {"rotated atlas region",
         [](GoldenTest& t) { return t.rotatedAtlas(); },
         "rotated_atlas.png",
         {2, 0, 255.0}},
        {"region beyond the texture, repeated and clamped",
         [](GoldenTest& t) { return t.regionBeyondTexture(); },
         "region_beyond_texture.png",
         {2, 0, 255.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* root = c.build(*this);
        const platform::RgbaImage frame = render(root);
        EXPECT_TRUE(
            moxtest::matchesGolden(frame, moxtest::goldenPath("engine", c.golden), c.tolerance));
        stage::AutoreleasePool::drain();
    }
}

TEST_F(GoldenTest, BlendingKeepsTheScreenOpaqueAndAddsColours) {
    const platform::RgbaImage frame = render(blending());
    for (size_t i = 3; i < frame.pixels.size(); i += 4) {
        ASSERT_EQ(frame.pixels[i], 255) << "pixel " << i / 4;
    }
    // Additive quad4 over the background: its opaque green quadrant adds to (51, 51, 153)
    // (design 150, 260 lies in the green quadrant, outside the checker).
    const uint8_t* added = pixelAt(frame, 250, 260);
    EXPECT_NEAR(added[0], 51, 1);
    EXPECT_NEAR(added[1], 255, 1);
    EXPECT_NEAR(added[2], 153, 1);
    // The translucent checker at alpha 0.5 over the background: a white cell gives
    // 0.5 · 255 + 0.5 · background, a black cell half the background. The checker spans
    // design x 50..210, y 180..340 in cells of 40; its top-left cell is black.
    const uint8_t* halfBlack = pixelAt(frame, 51, 339);
    const uint8_t* halfWhite = pixelAt(frame, 91, 339);
    EXPECT_NEAR(halfWhite[0], 153, 2);
    EXPECT_NEAR(halfWhite[2], 204, 2);
    EXPECT_NEAR(halfBlack[0], 25, 2);
    EXPECT_NEAR(halfBlack[2], 76, 2);
}

TEST_F(GoldenTest, ColourCascadeMultipliesDownTheTree) {
    const platform::RgbaImage frame = render(colorCascade());
    const uint8_t* tinted = pixelAt(frame, 80, 360);
    EXPECT_NEAR(tinted[0], 255, 1);
    EXPECT_NEAR(tinted[1], 128, 1);
    EXPECT_NEAR(tinted[2], 64, 1);
    const uint8_t* inner = pixelAt(frame, 240, 360);
    EXPECT_NEAR(inner[0], 128, 1);
    EXPECT_NEAR(inner[1], 128, 1);
    EXPECT_NEAR(inner[2], 64, 1);
    const uint8_t* faded = pixelAt(frame, 160, 120);  // half alpha over black
    EXPECT_NEAR(faded[0], 128, 1);
    EXPECT_NEAR(faded[1], 64, 1);
    EXPECT_NEAR(faded[2], 32, 1);
}

TEST_F(GoldenTest, NearestKeepsTexelsPureAndLinearBlendsThem) {
    const platform::RgbaImage frame = render(filtering());
    int nearestGreys = 0;
    int linearGreys = 0;
    // The magnified checkers cover design x 16..144 (nearest) and 176..304 (linear).
    for (int y = 100; y < 140; ++y) {
        for (int x = 10; x < 70; ++x) {
            const uint8_t v = frame.at(x, y)[0];
            nearestGreys += (v != 0 && v != 255);
        }
        for (int x = 90; x < 150; ++x) {
            const uint8_t v = frame.at(x, y)[0];
            linearGreys += (v > 20 && v < 235);
        }
    }
    EXPECT_EQ(nearestGreys, 0);
    EXPECT_GT(linearGreys, 200);
}

TEST_F(GoldenTest, RotatedAtlasRegionShowsTheUprightImage) {
    const platform::RgbaImage frame = render(rotatedAtlas());
    // Left sprite spans frame x 10..70, right sprite x 90..150, both frame y 75..165.
    int compared = 0;
    for (int y = 76; y < 164; ++y) {
        for (int x = 11; x < 69; ++x) {
            const uint8_t* left = frame.at(x, y);
            const uint8_t* right = frame.at(x + 80, y);
            ASSERT_EQ(std::vector<uint8_t>(left, left + 4), std::vector<uint8_t>(right, right + 4))
                << "at " << x << "," << y;
            ++compared;
        }
    }
    EXPECT_GT(compared, 4000);
}

TEST_F(GoldenTest, DirectorFramesDrawTheRunningScene) {
    stage::Director& director = stage::Director::instance();
    director.reset();
    director.useRenderer();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(enginetest::kFrameWidth, enginetest::kFrameHeight);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);
    stage::Scene* scene = stage::Scene::create();
    scene->addChild(hierarchy());
    director.runWithScene(scene);
    director.drawFrame(1.0 / 60.0);
    enginetest::glContext()->finish();
    const platform::RgbaImage frame = enginetest::glContext()->readPixels();
    // The same scene drawn by hand above: the director's frame adds nothing and loses nothing.
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("engine", "sprite_hierarchy.png"),
                                       {2, 0, 255.0}));
    EXPECT_EQ(director.drawCallCount(), 1u);  // three sprites of one texture: one batch
    director.reset();
}

TEST_F(GoldenTest, ContextLossIsSurvivedWithTheSamePixels) {
    stage::Director& director = stage::Director::instance();
    director.reset();
    director.useRenderer();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(enginetest::kFrameWidth, enginetest::kFrameHeight);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);

    // Textures of every source kind: a file, encoded bytes and decoded pixels.
    platform::RgbaImage generated;
    generated.width = 2;
    generated.height = 2;
    generated.pixels = {255, 0, 255, 255, 0, 255, 255, 128, 255, 255, 0, 255, 0, 0, 0, 0};
    Texture* fromPixels = stage::TextureCache::shared().addImage(generated, "generated");
    std::ifstream in(enginetest::fixturePath("halves.jpg"), std::ios::binary);
    const std::vector<uint8_t> jpg{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    Texture* fromBytes = stage::TextureCache::shared().addImageData(jpg.data(), jpg.size(), "jpg");
    ASSERT_NE(fromPixels, nullptr);
    ASSERT_NE(fromBytes, nullptr);
    stage::Scene* scene = stage::Scene::create();
    scene->addChild(hierarchy());
    scene->addChild(spriteOf(fromPixels, Size(60, 60), Point(40, 60)));
    scene->addChild(spriteOf(fromBytes, Size(64, 32), Point(280, 440)));
    scene->addChild(panel(Size(50, 50), Point(250, 20), {0.f, 1.f, 0.5f}));
    director.runWithScene(scene);
    director.drawFrame(1.0 / 60.0);
    const platform::RgbaImage before = enginetest::glContext()->readPixels();

    // The host's surface goes and comes back: every GL object of the old context is gone.
    ASSERT_TRUE(enginetest::glContext()->recreate());
    ASSERT_TRUE(director.hasGLView());
    stage::Renderer::shared().recoverFromContextLoss();
    director.setGLDefaultValues();
    EXPECT_TRUE(glIsTexture(fromPixels->name()));
    EXPECT_TRUE(glIsTexture(fromBytes->name()));
    director.drawFrame(1.0 / 60.0);
    const platform::RgbaImage after = enginetest::glContext()->readPixels();
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_TRUE(moxtest::matchesGolden(after, moxtest::goldenPath("engine", "context_loss.png"),
                                       {2, 0, 255.0}));
    director.reset();
}

}  // namespace
