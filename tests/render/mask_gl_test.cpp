// Masks drawn at one pixel per point under a flipped layer root, with generated content: soft
// discs (many fully transparent texels, soft edges) and shaped mask images.
//
// Tolerances: Mesa's llvmpipe draws these scenes the same on every run; the channel delta of 2
// absorbs the rounding of taking colours out of premultiplied form and linear filtering on
// other Mesa drivers.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/message_box.h"
#include "engine/ref.h"
#include "engine/render_texture.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "generated_images.h"
#include "render/mask.h"
#include "render/runtime_hooks.h"
#include "render/texture_cache.h"
#include "scene_fixture.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

using rendertest::pixelAt;
using stage::Point;
using stage::Rect;
using stage::Size;

// Renders masks into a frame and checks the pixels, mostly by comparing two places in the same
// frame so that few absolute colours are needed, then against golden images. A test fills the
// texture cache by key, builds a flipped root, puts content into a mask's maskObject() and hangs
// its engineNode under the root before calling render. The mask's strength is set as the alpha of
// engineNode. The remaining tests look at state instead: texture counts, texture parameters, shown
// messages, hit-test reports and stored rectangles.
const moxtest::GoldenTolerance kTolerance{2, 0, 255.0};

// An untextured rectangle in layer coordinates (top-left corner at x, y).
stage::Sprite* panel(float x, float y, float w, float h, stage::Color3F color) {
    stage::Sprite* sprite = stage::Sprite::create();
    sprite->setContentSize(Size(w, h));
    sprite->setAnchorPoint(Point(0, 0));
    sprite->setPosition(x, y);
    sprite->setColor(color);
    return sprite;
}

// A sprite of a cached texture, centred on (x, y), flipped upright for the layer root.
stage::Sprite* picture(const char* key, float x, float y, const Size& size) {
    // The key must have been stored with presetImage first, since the lookup goes to the cache and
    // not to a file.
    stage::Sprite* sprite =
        stage::Sprite::createWithTexture(stage::TextureCache::shared().textureForKey(key));
    // Passing the sprite's own rectangle back keeps the texels it shows and changes only the drawn
    // size, so the 96-texel disc can also be drawn at 200 × 200.
    sprite->setTextureRect(sprite->textureRect(), false, size);
    // Cancels the root's flip, which would otherwise show the image upside down.
    sprite->setFlipY(true);
    sprite->setPosition(x, y);
    return sprite;
}

// Compares red, green and blue and leaves alpha out. Tolerance 0 demands identical bytes.
void expectSame(const uint8_t* a, const uint8_t* b, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(a[c], b[c], tolerance) << what << " channel " << c;
    }
}

class MaskTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this test the lines
        // below would run with no GL context.
        if (IsSkipped()) {
            return;
        }
        presetImage("disc.png", rendertest::softDisc(96, 220, 40, 40));
        presetImage("plus.png", rendertest::plusMask(64));
        // Messages outlive a test; the tiling test counts them and needs to start from none.
        stage::clearShownMessages();
    }

    // Teal ground with a yellow band, both opaque: what must show where content is transparent.
    static stage::Node* background(stage::Node* root) {
        // The ground fills the 320 × 480 layer and is added first, so the band and the later
        // content draw over it.
        root->addChild(panel(0, 0, 320, 480, {0.1f, 0.5f, 0.6f}));
        root->addChild(panel(0, 100, 320, 40, {0.9f, 0.8f, 0.2f}));
        return root;
    }

    // A 96 × 96 mask centred on (x, y) with the plus mask and a soft disc as content.
    static void discMask(Mask& mask, stage::Node* root, float x, float y, float strength) {
        mask.setImage("plus.png", Size(96, 96), Rect(0, 0, 1, 1), false, true);
        // With a centred anchor, content placed at (0, 0) lies at the mask's centre. That is why
        // the disc below needs no offset, and why it can be compared with an unmasked disc drawn
        // at the same spot.
        mask.setAnchorPoint({0.5f, 0.5f});
        mask.engineNode.setPosition(x, y);
        mask.engineNode.setAlpha(strength);
        mask.maskObject().addChild(picture("disc.png", 0, 0, Size(96, 96)));
        root->addChild(&mask.engineNode);
    }
};

// Strength 0, 0.5 and 1 side by side over the background, and the same disc unmasked below
// for reference.
TEST_F(MaskTest, StrengthBlendsFromUnmaskedToFullyMasked) {
    stage::Node* root = background(flippedRoot());
    // Each target is 96 wide, so centres 60, 160 and 260 give the spans 12–108, 112–208 and
    // 212–308, which do not overlap.
    Mask none, half, full;
    discMask(none, root, 60, 120, 0.f);
    discMask(half, root, 160, 120, 0.5f);
    discMask(full, root, 260, 120, 1.f);
    // The unmasked copy over the same ground as the first row.
    root->addChild(panel(0, 280, 320, 40, {0.9f, 0.8f, 0.2f}));
    // Lies 180 below the first mask, just as the second band lies 180 below the first. Equal
    // offsets from both centres therefore have the same ground behind them.
    root->addChild(picture("disc.png", 60, 300, Size(96, 96)));

    const platform::RgbaImage frame = render(*root);
    const uint8_t* teal = pixelAt(frame, 5, 5);
    const uint8_t* band = pixelAt(frame, 5, 120);
    for (float x : {60.f, 160.f, 260.f}) {
        SCOPED_TRACE(x);
        // Inside the target, outside the disc: the background is untouched, whatever the mask.
        expectSame(pixelAt(frame, int(x) - 45, 75), teal, 0, "transparent content on teal");
        expectSame(pixelAt(frame, int(x) - 46, 120), band, 0, "transparent content on the band");
    }
    // On the disc, outside the plus: strength 0 shows the disc as unmasked, 1 the background.
    for (const Point& offset : {Point(-22, -22), Point(20, 25), Point(0, 0), Point(-30, 0)}) {
        SCOPED_TRACE(offset.x);
        // Both samples use one offset, 180 rows apart. For (−22, −22) these are rows 98 and 278,
        // each two rows above its band and so on teal.
        expectSame(pixelAt(frame, int(60 + offset.x), int(120 + offset.y)),
                   pixelAt(frame, int(60 + offset.x), int(300 + offset.y)), 2, "strength 0");
    }
    // Row 98 is teal just above the band. The disc covers this point when unmasked, so seeing the
    // ground here means the plus has cut it away completely.
    expectSame(pixelAt(frame, 260 - 22, 120 - 22), pixelAt(frame, 5, 100 - 2), 1,
               "strength 1 off the plus");
    // At the centre the plus lets everything through, so full strength and strength 0 must agree.
    expectSame(pixelAt(frame, 260, 120), pixelAt(frame, 60, 120), 2, "strength 1 on the plus");
    const uint8_t* halfway = pixelAt(frame, 160 - 22, 120 - 22);
    const uint8_t* unmasked = pixelAt(frame, 60 - 22, 120 - 22);
    const uint8_t* masked = pixelAt(frame, 260 - 22, 120 - 22);
    for (int c = 0; c < 3; ++c) {
        // The + 1 turns "greater" into "greater or equal". In a channel where disc and ground are
        // the same both distances are 0, and 0 + 1 > 0 still passes.
        EXPECT_GT(std::abs(int(unmasked[c]) - int(masked[c])) + 1,
                  std::abs(int(halfway[c]) - int(masked[c])))
            << "strength 0.5 lies between";
    }
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "mask_strength.png"),
                                       kTolerance));
}

// The same arrow stored upright and turned clockwise in one atlas masks the same way.
TEST_F(MaskTest, RotatedAtlasRegionMasksLikeTheUprightOne) {
    // The upright arrow takes 64 × 32 texels at the atlas's left edge. The turned copy takes 32 ×
    // 64 starting at column 64, so the two regions do not touch.
    const platform::RgbaImage arrow = rendertest::arrowMask(64, 32);
    platform::RgbaImage atlas = rendertest::filled(128, 64, 255, 255, 255, 0);
    rendertest::blit(arrow, atlas, 0, 0);
    rendertest::blit(rendertest::rotatedClockwise(arrow), atlas, 64, 0);
    presetImage("atlas.png", atlas);

    stage::Node* root = flippedRoot();
    root->addChild(panel(0, 0, 320, 480, {0.1f, 0.5f, 0.6f}));
    Mask upright, turned;
    upright.setImage("atlas.png", Size(128, 64), Rect(0, 0, 0.5f, 0.5f), false, false);
    // The rectangle gives the region's origin and its upright size, not the area it covers in the
    // atlas: 0.5 × 128 = 64 wide and 0.5 × 64 = 32 high, although the stored copy is 32 × 64. The
    // flag after it says that the region is turned.
    turned.setImage("atlas.png", Size(128, 64), Rect(0.5f, 0, 0.5f, 0.5f), true, false);
    float y = 80;
    for (Mask* mask : {&upright, &turned}) {
        // The anchor is left alone here, so the mask's corner sits at (96, y) and its content is
        // placed from that corner. The two masks end up 200 rows apart.
        mask->engineNode.setPosition(96, y);
        mask->maskObject().addChild(panel(0, 0, 128, 64, {0.9f, 0.3f, 0.1f}));
        mask->maskObject().addChild(picture("disc.png", 32, 32, Size(64, 64)));
        root->addChild(&mask->engineNode);
        y += 200;
    }
    // The rectangle comes back as it was passed, with width and height not swapped for the turned
    // region.
    EXPECT_EQ(turned.getTextureUVRect(), Rect(0.5f, 0, 0.5f, 0.5f));

    const platform::RgbaImage frame = render(*root);
    // Counting gives one failure with a total instead of up to 8192 separate ones.
    int differing = 0;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 128; ++col) {
            const uint8_t* a = pixelAt(frame, 96 + col, 80 + row);
            const uint8_t* b = pixelAt(frame, 96 + col, 280 + row);
            differing += (std::abs(a[0] - b[0]) > 2 || std::abs(a[1] - b[1]) > 2 ||
                          std::abs(a[2] - b[2]) > 2);
        }
    }
    // Two masks that draw nothing would also be equal, so the next check asks for a visible
    // difference between the halves.
    EXPECT_EQ(differing, 0);
    // The arrow's shaft is in the upper half.
    EXPECT_NE(pixelAt(frame, 96 + 10, 80 + 20)[1], pixelAt(frame, 96 + 10, 80 + 44)[1])
        << "shaft above the middle only";
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "mask_rotated.png"),
                                       kTolerance));
}

// A mask inside a mask: the inner content is cut by both shapes, and the outer pass is intact
// after the inner one (its other child still draws).
TEST_F(MaskTest, NestedMasksCutByBothShapes) {
    presetImage("arrow.png", rendertest::arrowMask(64, 32));
    presetImage("blue.png", rendertest::softDisc(96, 40, 60, 230));
    stage::Node* root = background(flippedRoot());
    Mask outer, inner;
    outer.setImage("plus.png", Size(240, 240), Rect(0, 0, 1, 1), false, true);
    outer.setAnchorPoint({0.5f, 0.5f});
    // The outer target spans x 40–280 and y 120–360. Its red disc is centred at (100, 180) on the
    // screen.
    outer.engineNode.setPosition(160, 240);
    outer.maskObject().addChild(picture("disc.png", -60, -60, Size(200, 200)));
    inner.setImage("arrow.png", Size(200, 100), Rect(0, 0, 1, 1), false, true);
    inner.setAnchorPoint({0.5f, 0.5f});
    // The position is relative to the outer mask's centre, which puts the inner centre at (180,
    // 270) and its target at x 80–280, y 220–320.
    inner.engineNode.setPosition(20, 30);
    inner.maskObject().addChild(picture("blue.png", 0, 0, Size(200, 200)));
    outer.addChild(&inner);
    root->addChild(&outer.engineNode);

    const platform::RgbaImage frame = render(*root);
    const uint8_t* teal = pixelAt(frame, 300, 5);
    // This point is 90 left and 90 up from the outer centre, in a corner the plus leaves out, yet
    // well inside the red disc's image.
    expectSame(pixelAt(frame, 70, 150), teal, 0, "red disc outside the outer plus");
    // In the upper arm of the plus and above row 220, where the inner target begins, so only the
    // outer content can show. Red here means that the outer pass kept its content around the inner
    // pass.
    const uint8_t* red = pixelAt(frame, 140, 180);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 100);
    const uint8_t* blue = pixelAt(frame, 170, 245);
    EXPECT_GT(blue[2], 200) << "inner content inside both shapes";
    EXPECT_LT(blue[0], 200);
    // Inside the inner target's rectangle but 90 right and 60 below the outer centre, so the outer
    // shape has to cut what the inner pass produced.
    expectSame(pixelAt(frame, 250, 300), teal, 0, "inner content outside the outer plus");
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "mask_nested.png"),
                                       kTolerance));
    // Starts at −1 so that a query that writes nothing cannot pass for framebuffer 0.
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0) << "the frame's target is bound again";
}

// Content turned inside a mask at strength 0 looks as it does outside: the pass's flip must not
// reverse its direction of turn.
TEST_F(MaskTest, RotatedContentTurnsTheSameWayInsideAMask) {
    presetImage("arrow.png", rendertest::arrowMask(64, 32));
    stage::Node* root = flippedRoot();
    root->addChild(panel(0, 0, 320, 480, {0.1f, 0.5f, 0.6f}));
    Mask mask;
    mask.setImage("plus.png", Size(128, 128), Rect(0, 0, 1, 1), false, false);
    mask.setAnchorPoint({0.5f, 0.5f});
    mask.engineNode.setPosition(160, 120);
    // Strength 0 takes the mask's shape out of the comparison while the content still goes through
    // the render target, which is the step under test.
    mask.engineNode.setAlpha(0.f);
    stage::Sprite* inside = picture("arrow.png", 0, 0, Size(96, 48));
    inside->setRotation(30.f);
    mask.maskObject().addChild(inside);
    root->addChild(&mask.engineNode);
    // The same sprite 220 rows lower, drawn directly into the frame, serves as the reference.
    stage::Sprite* outside = picture("arrow.png", 160, 340, Size(96, 48));
    outside->setRotation(30.f);
    root->addChild(outside);

    const platform::RgbaImage frame = render(*root);
    int differing = 0;
    // The window holds the whole turned arrow, whose half diagonal is √(48² + 24²) ≈ 53.7, and
    // stays inside the target, which reaches 64 to each side.
    for (int y = -56; y < 56; ++y) {
        for (int x = -56; x < 56; ++x) {
            const uint8_t* a = pixelAt(frame, 160 + x, 120 + y);
            const uint8_t* b = pixelAt(frame, 160 + x, 340 + y);
            differing +=
                std::abs(a[0] - b[0]) > 2 || std::abs(a[1] - b[1]) > 2 || std::abs(a[2] - b[2]) > 2;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(MaskTest, WithoutImageNothingIsDrawnNotEvenChildren) {
    stage::Node* root = flippedRoot();
    root->addChild(panel(0, 0, 320, 480, {0.1f, 0.5f, 0.6f}));
    // Two ways to have no image: setImage never called, and setImage with a key that cannot be
    // loaded.
    Mask bare, missing;
    bare.maskObject().addChild(panel(0, 0, 200, 200, {1, 0, 0}));
    missing.setImage("no/such/image.png", Size(100, 100), Rect(0, 0, 1, 1), false, true);
    missing.maskObject().addChild(panel(0, 0, 200, 200, {1, 0, 0}));
    EXPECT_EQ(missing.getSize(), Size(100, 100)) << "size stored even when the image fails";
    EXPECT_EQ(missing.getTextureUVRect(), Rect());
    root->addChild(&bare.engineNode);
    root->addChild(&missing.engineNode);
    const platform::RgbaImage frame = render(*root);
    // The red panels would reach (50, 50), while (300, 470) is beyond their 200 × 200 size and
    // shows plain ground.
    expectSame(pixelAt(frame, 50, 50), pixelAt(frame, 300, 470), 0, "no red anywhere");
}

TEST_F(MaskTest, ChildrenKeepTheirVisibilityAfterThePass) {
    stage::Node* root = flippedRoot();
    Mask mask;
    discMask(mask, root, 160, 240, 1.f);
    stage::Sprite* hidden = panel(0, 0, 10, 10, {1, 0, 0});
    // Hidden before the pass, so that both starting states are covered: a pass that ended by
    // simply showing every child would fail on this one.
    hidden->setVisible(false);
    mask.maskObject().addChild(hidden);
    stage::Node* visible = mask.maskObject().children().front();
    render(*root);
    EXPECT_TRUE(visible->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(mask.maskObject().renderTexture()->isVisible());
}

TEST_F(MaskTest, TilingNeedsPowerOfTwoSides) {
    presetImage("wide.png", rendertest::filled(256, 128, 255, 255, 255, 255));
    // One unsuitable side is enough to be refused: 128 is a power of two, 100 is not.
    presetImage("odd.png", rendertest::filled(100, 128, 255, 255, 255, 255));
    Mask tiled, odd, bare;
    bare.setTilingTexture();  // no image: nothing happens
    tiled.setImage("wide.png", Size(64, 64), Rect(0, 0, 1, 1), false, true);
    tiled.setTilingTexture();
    stage::Texture* wide = stage::TextureCache::shared().textureForKey("wide.png");
    // The wrap mode is set on the cached texture itself, so other users of the same image see
    // GL_REPEAT as well. GLES2 allows repeating only for power-of-two sides, hence the size
    // condition.
    EXPECT_EQ(wide->texParameters(),
              (stage::TexParams{GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT}));
    EXPECT_TRUE(stage::shownMessages().empty());

    odd.setImage("odd.png", Size(64, 64), Rect(0, 0, 1, 1), false, true);
    odd.setTilingTexture();
    odd.setTilingTexture();
    const auto shown = stage::shownMessages();
    // An assertion that stops the test, since the next lines index into the list.
    ASSERT_EQ(shown.size(), 2u) << "shown on every attempt";
    EXPECT_EQ(shown[0].title, "Invalid Texture");
    EXPECT_EQ(shown[0].text, "Cannot tile texture: (dimessions[100, 128] should both be 2^N).");
    // The refused texture keeps its clamped wrap mode; the check comes before the change.
    EXPECT_EQ(stage::TextureCache::shared().textureForKey("odd.png")->texParameters().wrapS,
              unsigned(GL_CLAMP_TO_EDGE));
}

// At namespace scope so that the hook, a lambda without captures, can count into it. The test sets
// it back to 0 first, which keeps repeated runs independent.
int g_hitReports = 0;

TEST_F(MaskTest, NeverReportedToHitTesting) {
    g_hitReports = 0;
    RuntimeHooks hooks;
    hooks.orderHitTestNode = [](AnimationBuilder::AnimationBuilderNode*) { ++g_hitReports; };
    setRuntimeHooks(hooks);
    stage::Node* root = flippedRoot();
    Mask mask;
    discMask(mask, root, 160, 240, 1.f);
    // Hit testing is switched on explicitly, so a count of 0 cannot be explained by the flag being
    // off.
    mask.setIsHitTestEnable(true);
    EXPECT_TRUE(mask.maskObject().imageHolder().isHitTestEnable());
    render(*root);
    EXPECT_EQ(g_hitReports, 0);
    // The hooks are global, and without this later tests would run with the counting hook. The
    // checks above do not stop the test on failure, so this line is still reached.
    setRuntimeHooks(RuntimeHooks{});
}

TEST_F(MaskTest, UvRectangleAndStrengthReachTheRenderTarget) {
    Mask mask;
    EXPECT_EQ(mask.getInitTextureCoords(), Rect(0, 0, 1, 1));
    EXPECT_EQ(mask.getTextureUVRect(), Rect());
    mask.setTextureUVRect(Rect(0.5f, 0.5f, 0.5f, 0.5f));  // no image: ignored
    mask.setImage("plus.png", Size(50, 40), Rect(0, 0, 0.5f, 1), false, true);
    EXPECT_EQ(mask.getTextureUVRect(), Rect(0, 0, 0.5f, 1));
    // The mask keeps its rectangle as fractions and the render target keeps it in texels: 0.5 × 64
    // = 32 wide and 1 × 64 = 64 high for the 64-texel plus.
    EXPECT_EQ(mask.maskObject().renderTexture()->getTextureUVRect(), Rect(0, 0, 32, 64));
    mask.setTextureUVRect(Rect(0.25f, 0, 0.5f, 1));
    EXPECT_EQ(mask.getTextureUVRect(), Rect(0.25f, 0, 0.5f, 1));
    // The initial coordinates stay as setImage stored them; setTextureUVRect moves only the
    // current rectangle.
    EXPECT_EQ(mask.getInitTextureCoords(), Rect(0, 0, 0.5f, 1));
    mask.setSize(Size(10, 10));
    EXPECT_EQ(mask.getSize(), Size(10, 10));
    // setSize changes the size the mask reports, but the render target made by setImage stays at
    // 50 × 40.
    EXPECT_EQ(mask.maskObject().renderTexture()->sprite()->contentSize(), Size(50, 40));

    mask.engineNode.setAlpha(0.25f);
    // Alpha set on engineNode is passed on to the render target as strength, and the node itself
    // stays at 1. Reading engineNode.alpha() therefore does not give the strength back.
    EXPECT_FLOAT_EQ(mask.maskObject().renderTexture()->alpha(), 0.25f);
    EXPECT_FLOAT_EQ(mask.engineNode.alpha(), 1.f);
}

TEST_F(MaskTest, SizeWithoutPixelsOrBeyondTheLimitMakesNoTarget) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Zero, negative and one more than the driver's own limit, which is queried because it differs
    // between drivers.
    for (const Size& size : {Size(0, 50), Size(50, -3), Size(float(maxSize) + 1, 50)}) {
        SCOPED_TRACE(size.width);
        // The plus image is already in the cache from SetUp, so an unchanged count shows that no
        // target texture was created.
        const size_t textures = stage::Texture::liveCount();
        Mask mask;
        mask.setImage("plus.png", size, Rect(0, 0, 1, 1), false, true);
        // The accessor returns null in this state, so code that uses the render target has to
        // check for it.
        EXPECT_EQ(mask.maskObject().renderTexture(), nullptr);
        EXPECT_EQ(stage::Texture::liveCount(), textures);
        stage::Node* root = flippedRoot();
        root->addChild(panel(0, 0, 320, 480, {0.1f, 0.5f, 0.6f}));
        mask.maskObject().addChild(panel(0, 0, 100, 100, {1, 0, 0}));
        root->addChild(&mask.engineNode);
        const platform::RgbaImage frame = render(*root);
        expectSame(pixelAt(frame, 10, 10), pixelAt(frame, 300, 470), 0, "nothing drawn");
    }
}

// A destroyed mask gives back its image and its render target: once the engine cache is
// cleaned the texture count is where it started.
TEST_F(MaskTest, TexturesAreGivenBackWhenTheMaskGoes) {
    // Empties the cache of the images SetUp stored, so that they cannot disappear halfway and
    // shift the count.
    stage::TextureCache::shared().removeAllTextures();
    stage::AutoreleasePool::drain();
    // Taken before the image is stored, which is why the image itself counts as one of the two
    // extra textures below.
    const size_t before = stage::Texture::liveCount();
    presetImage("plus2.png", rendertest::plusMask(32));
    {
        stage::Node* root = flippedRoot();
        Mask mask;
        mask.setImage("plus2.png", Size(50, 50), Rect(0, 0, 1, 1), false, true);
        // The second call replaces the 50 × 50 target with a 60 × 60 one and uses the same cached
        // image again.
        mask.setImage("plus2.png", Size(60, 60), Rect(0, 0, 1, 1), false, true);
        mask.maskObject().addChild(panel(0, 0, 10, 10, {1, 0, 0}));
        root->addChild(&mask.engineNode);
        render(*root);
        stage::AutoreleasePool::drain();  // the replaced target goes with the pool
        EXPECT_EQ(stage::Texture::liveCount(), before + 2) << "the image and one target";
    }
    // The pool is drained before the cache is cleaned, so that references still waiting in it are
    // gone by then. The unqualified TextureCache is the one in GL2, not the stage:: cache emptied
    // at the start.
    stage::AutoreleasePool::drain();
    TextureCache::cleanTexture();
    EXPECT_EQ(stage::Texture::liveCount(), before);
}

// After the GL context is lost and re-created, the same frame comes out again.
TEST_F(MaskTest, DrawsTheSameAfterContextLoss) {
    stage::Node* root = background(flippedRoot());
    Mask mask;
    discMask(mask, root, 160, 240, 0.5f);
    const platform::RgbaImage before = render(*root);
    ASSERT_TRUE(rendertest::glContext()->recreate());
    // Must follow recreate(): GL objects belong to their context, so the renderer can rebuild them
    // only once the new one exists.
    stage::Renderer::shared().recoverFromContextLoss();
    // Draws the same nodes without setting the mask up again, so its image and its target both
    // have to survive through recovery alone.
    const platform::RgbaImage after = render(*root);
    const moxtest::ImageComparison same = moxtest::compareImages(after, before, kTolerance);
    EXPECT_TRUE(same.matches) << same.differingPixels << " pixels differ";
}

}  // namespace
}  // namespace GL2
