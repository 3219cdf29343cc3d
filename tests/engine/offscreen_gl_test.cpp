// Offscreen targets, sprite batches and scale-9 sprites on the 160 × 240 pixel frame that shows
// the 320 × 480 design space at half scale.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/render_texture.h"
#include "engine/renderer.h"
#include "engine/scale9_sprite.h"
#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "platform/image.h"
#include "render_fixture.h"

namespace {

using enginetest::RenderTest;
using stage::Node;
using stage::Point;
using stage::Rect;
using stage::RenderTexture;
using stage::Size;
using stage::Sprite;

// Makes an untextured rectangle in one colour, placed by its lower-left corner. A caller that
// keeps it outside a node tree has to retain it, as the tests below do.
Sprite* panel(const Size& size, const Point& position, const stage::Color3F& color) {
    Sprite* sprite = Sprite::create();
    sprite->setContentSize(size);
    sprite->setAnchorPoint(Point(0, 0));
    sprite->setPosition(position);
    sprite->setColor(color);
    return sprite;
}

// Design point → frame pixel (rows top-down, half scale).
const uint8_t* pixelAt(const platform::RgbaImage& frame, float x, float y) {
    // For example (100, 220) is column 50, row 130. y has to be above 0: y = 0 would give row 240,
    // and the last row is 239.
    return frame.at(int(x / 2.f), int((480.f - y) / 2.f));
}

// Allows one level of rounding per channel. Alpha is not compared.
void expectRgb(const uint8_t* p, int r, int g, int b, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(p[0], r, 1);
    EXPECT_NEAR(p[1], g, 1);
    EXPECT_NEAR(p[2], b, 1);
}

class OffscreenTest : public RenderTest {};

// A node that draws a red lower half and a blue upper half into a target during its draw, the
// way a masking node draws its content before itself.
TEST_F(OffscreenTest, TargetShowsContentUprightWhereItsSpriteIsDrawn) {
    Node* root = Node::create();
    RenderTexture* target = RenderTexture::create(100, 100, false);
    ASSERT_NE(target, nullptr);
    // The target has one pixel per design unit here, although the frame shows the design space at
    // half scale.
    EXPECT_EQ(target->pixelWidth(), 100);
    // The target then covers x 50 to 150 and y 200 to 300, so the probes at y 220 and 280 fall
    // into its lower and upper half, and x = 20 lies outside.
    target->setPosition(50, 200);
    root->addChild(target);
    Node* content = Node::create();
    // The content never joins the tree under root, so this reference keeps it alive until the
    // release at the end.
    content->retain();
    content->addChild(panel(Size(100, 50), Point(0, 0), {1, 0, 0}));
    content->addChild(panel(Size(100, 50), Point(0, 50), {0, 0, 1}));

    ASSERT_TRUE(target->begin(0, 0, 0, 0));
    // The refused call must leave the first pass open, since a single end() closes it below.
    EXPECT_FALSE(target->begin(0, 0, 0, 0));  // one pass at a time per target
    content->visit();
    target->end();
    // Only the target is under root, so the colours can reach the frame only through its texture.
    // A texture shown upside down would swap red and blue.
    const platform::RgbaImage frame = render(root);
    expectRgb(pixelAt(frame, 100, 220), 255, 0, 0, "lower half");
    expectRgb(pixelAt(frame, 100, 280), 0, 0, 255, "upper half");
    expectRgb(pixelAt(frame, 20, 220), 0, 0, 0, "outside the target");
    content->release();
}

// Passes nest: the inner target's end() restores the outer target as the bound framebuffer,
// with its viewport and projection; the outer end() restores the frame's.
TEST_F(OffscreenTest, NestedPassesRestoreTheOuterTarget) {
    RenderTexture* outer = RenderTexture::create(200, 200, false);
    RenderTexture* inner = RenderTexture::create(50, 50, false);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    outer->retain();
    // The inner target gets no parent at all, and the outer one only after its pass, so the test
    // holds references to both.
    inner->retain();
    Sprite* green = panel(Size(50, 50), Point(0, 0), {0, 1, 0});
    Sprite* white = panel(Size(200, 20), Point(0, 180), {1, 1, 1});
    green->retain();
    white->retain();

    // Read before any pass starts, to compare with the viewport left by the outermost end().
    GLint frameViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, frameViewport);
    // The outer target is cleared to opaque black and the inner one to transparent, so a probe can
    // tell the inner content from the outer background.
    ASSERT_TRUE(outer->begin(0, 0, 0, 1));
    ASSERT_TRUE(inner->begin(0, 0, 0, 0));
    green->visit();
    inner->end();
    // The position matters only for showing the inner target's sprite, not for the pass that
    // filled it. At (10, 10) the 50-unit green square covers 10 to 60, which includes the probe at
    // (30, 30).
    inner->setPosition(10, 10);
    inner->visit();  // the inner target's sprite, drawn into the outer target
    // Drawn after the inner pass has ended: the strip at y 180 to 200 lands in the right place
    // only if the outer target's viewport and projection are back.
    white->visit();
    outer->end();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], frameViewport[2]);
    EXPECT_EQ(viewport[3], frameViewport[3]);

    Node* root = Node::create();
    root->addChild(outer);
    const platform::RgbaImage frame = render(root);
    expectRgb(pixelAt(frame, 30, 30), 0, 255, 0, "inner content, placed in the outer target");
    expectRgb(pixelAt(frame, 100, 190), 255, 255, 255, "outer content drawn after the inner");
    expectRgb(pixelAt(frame, 100, 100), 0, 0, 0, "outer clear colour");
    expectRgb(pixelAt(frame, 250, 300), 0, 0, 0, "frame outside the outer target");
    outer->release();
    inner->release();
    green->release();
    white->release();
}

TEST_F(OffscreenTest, DevicePixelTargetIsSizedByContentAndViewScale) {
    stage::Director& director = stage::Director::instance();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(640, 960);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);
    // The view shows 320 units on 640 pixels, a scale of 2. With the content scale of 1.5 that
    // makes 3 pixels per unit, so 10 × 20 units become 30 × 60 pixels while the content size stays
    // in units.
    director.setContentScaleFactor(1.5f);
    // Made with new, so the test owns the first reference and gives it up with release().
    auto* target = new RenderTexture();
    target->setDevicePixels(true);
    ASSERT_TRUE(target->initTarget(10, 20, true));
    EXPECT_EQ(target->pixelWidth(), 30);
    EXPECT_EQ(target->pixelHeight(), 60);
    EXPECT_EQ(target->contentSize(), Size(10, 20));
    EXPECT_EQ(target->sprite()->contentSize(), Size(10, 20));
    target->release();
    // The director is shared by the whole process; the view and scale factor set here must not
    // reach later tests. The frame's target is then bound again.
    director.reset();
    enginetest::glContext()->bindTarget();
}

TEST_F(OffscreenTest, SizesWithoutPixelsOrBeyondTheLimitMakeNoTarget) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const size_t texturesBefore = stage::Texture::liveCount();
    // NaN compares false with everything, so a plain test for sizes at or below zero would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Besides zero, negative and NaN sizes, 0.2 is positive but holds no whole pixel, and the last
    // width is one above what GL allows.
    for (const Size& size : {Size(0, 10), Size(10, -1), Size(0.2f, 10), Size(nan, 10),
                             Size(float(maxSize) + 1.f, 10)}) {
        SCOPED_TRACE(size.width);
        EXPECT_EQ(RenderTexture::create(size.width, size.height, true), nullptr);
    }
    // Compared with the count taken before, since other textures may be alive. A refused target
    // must not leave a texture behind.
    EXPECT_EQ(stage::Texture::liveCount(), texturesBefore);
}

// After the context is lost and re-created the target draws again: its texture is allocated
// anew and its framebuffer made at the next begin().
TEST_F(OffscreenTest, TargetDrawsAgainAfterContextLoss) {
    Node* root = Node::create();
    RenderTexture* target = RenderTexture::create(100, 100, false);
    ASSERT_NE(target, nullptr);
    root->addChild(target);
    Sprite* content = panel(Size(100, 100), Point(0, 0), {1, 1, 0});
    content->retain();

    // The order matters: first a new context, then the engine's resources inside it, then the
    // frame's target, which has to be bound before begin() so that end() can go back to it.
    ASSERT_TRUE(enginetest::glContext()->recreate());
    stage::Renderer::shared().recoverFromContextLoss();
    enginetest::glContext()->bindTarget();
    ASSERT_TRUE(target->begin(0, 0, 0, 0));
    content->visit();
    target->end();
    const platform::RgbaImage frame = render(root);
    expectRgb(pixelAt(frame, 50, 50), 255, 255, 0, "content after the loss");
    content->release();
}

// ---- Scale-9 layout ---------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    // The stretchable middle, relative to the region. x gives the left column and 64 - x - width
    // the right one; the rows follow in the same way from y, height and 48.
    Rect capInsets;
    Size contentSize;
    float columns[3];  // displayed widths, left to right
    float rows[3];     // displayed heights, top to bottom
    // Sizes of the parts in the texture. They depend on the insets alone, so they stay the same
    // when the sprite is resized.
    float texelColumns[3];
    float texelRows[3];
};

// Region 64 × 48 pixels of a 64 × 64 texture.
TEST_F(OffscreenTest, Scale9PartsKeepCornersAndNeverGoNegative) {
    // Corners keep their size while they fit: 200 - 10 - 10 leaves 180 for the middle. At width 10
    // they shrink to 5 each and the middle to 0. Insets of 40 with width -16 give a right column
    // of 64 - 40 + 16 = 40; 40 + 40 exceeds 64, so each becomes 32. A left inset of -5 counts as
    // 0, and the right column is 64 + 5 - 60 = 9.
    const LayoutCase cases[] = {
        {"stretched",
         Rect(10, 8, 44, 32),
         Size(200, 100),
         {10, 180, 10},
         {8, 84, 8},
         {10, 44, 10},
         {8, 32, 8}},
        {"natural size",
         Rect(10, 8, 44, 32),
         Size(64, 48),
         {10, 44, 10},
         {8, 32, 8},
         {10, 44, 10},
         {8, 32, 8}},
        {"smaller than its corners",
         Rect(10, 8, 44, 32),
         Size(10, 4),
         {5, 0, 5},
         {2, 0, 2},
         {10, 44, 10},
         {8, 32, 8}},
        {"insets wider than the region",
         Rect(40, 30, -16, -12),
         Size(100, 100),
         {32, 36, 32},
         {24, 52, 24},
         {32, 0, 32},
         {24, 0, 24}},
        {"negative left inset",
         Rect(-5, 8, 60, 32),
         Size(100, 48),
         {0, 91, 9},
         {8, 32, 8},
         {0, 55, 9},
         {8, 32, 8}},
        {"negative size",
         Rect(10, 8, 44, 32),
         Size(-5, -5),
         {0, 0, 0},
         {0, 0, 0},
         {10, 44, 10},
         {8, 32, 8}},
    };
    platform::RgbaImage image;
    image.width = image.height = 64;
    image.pixels.assign(64 * 64 * 4, 255);
    stage::Texture* texture = stage::Texture::createWithImage(image);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        stage::Scale9Sprite* sprite = stage::Scale9Sprite::create();
        // The batch has room for nine sprites, one for each part of the 3 × 3 grid.
        ASSERT_TRUE(sprite->initWithBatchNode(stage::SpriteBatchNode::create(texture, 9),
                                              Rect(0, 0, 64, 48), false, c.capInsets));
        // Set after the parts have been created, so they have to be laid out again from the new
        // size.
        sprite->setContentSize(c.contentSize);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                const Sprite* part = sprite->part(r, col);
                ASSERT_NE(part, nullptr);
                EXPECT_FLOAT_EQ(part->contentSize().width, c.columns[col]);
                EXPECT_FLOAT_EQ(part->contentSize().height, c.rows[r]);
                EXPECT_FLOAT_EQ(part->textureRect().size.width, c.texelColumns[col]);
                EXPECT_FLOAT_EQ(part->textureRect().size.height, c.texelRows[r]);
            }
        }
    }
}

TEST_F(OffscreenTest, SpriteBatchGivesItsTextureAndBlendToItsSprites) {
    stage::Texture* texture = fixtureTexture("quad4.png");
    ASSERT_NE(texture, nullptr);
    stage::SpriteBatchNode* batch = stage::SpriteBatchNode::create(texture, 2);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->capacity(), 2u);
    // Set before the sprite is added, because the sprite is expected to have the batch's texture
    // and blend function once it is a child.
    batch->setBlendFunc(stage::BlendFunc::additive());
    Sprite* sprite = Sprite::create();
    batch->addChild(sprite);
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(sprite->blendFunc(), stage::BlendFunc::additive());
    batch->addChild(Node::create());  // refused: not a sprite
    // The batch has room for two, so the plain node is turned away for its type and not for lack
    // of space.
    EXPECT_EQ(batch->childCount(), 1u);
    EXPECT_EQ(stage::SpriteBatchNode::create(nullptr, 9), nullptr);
}

}  // namespace
