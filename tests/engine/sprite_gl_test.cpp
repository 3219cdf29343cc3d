// Sprite behaviour with a real GL context: texture ownership, blend reset, regions, batching.
#include <GLES2/gl2.h>

#include "engine/gl_program.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "render_fixture.h"

namespace {

using enginetest::RenderTest;
using stage::BlendFunc;
using stage::Node;
using stage::Sprite;
using stage::Texture;

class SpriteTest : public RenderTest {};

TEST_F(SpriteTest, SetTextureRetainsAndResetsBlendOnlyWhenTheTextureChanges) {
    Texture* a = fixtureTexture("quad4.png");
    Texture* b = fixtureTexture("checker.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    stage::AutoreleasePool::drain();
    const unsigned aCount = a->referenceCount();

    Sprite* sprite = Sprite::create();
    sprite->setBlendFunc(BlendFunc::additive());
    sprite->setTexture(a);
    EXPECT_EQ(a->referenceCount(), aCount + 1);
    EXPECT_EQ(sprite->blendFunc(), BlendFunc::alphaPremultiplied());
    EXPECT_TRUE(sprite->isOpacityModifyRgb());

    sprite->setBlendFunc(BlendFunc::additive());
    sprite->setTexture(a);  // same texture: blend kept, no second reference
    EXPECT_EQ(sprite->blendFunc(), BlendFunc::additive());
    EXPECT_EQ(a->referenceCount(), aCount + 1);

    sprite->setTexture(b);
    EXPECT_EQ(a->referenceCount(), aCount);
    EXPECT_EQ(sprite->texture(), b);
    sprite->setTexture(nullptr);
    EXPECT_EQ(sprite->texture(), nullptr);
}

TEST_F(SpriteTest, EmptySpriteShowsTheWholeTextureItIsGiven) {
    Texture* texture = fixtureTexture("atlas.png");
    ASSERT_NE(texture, nullptr);
    Sprite* sprite = Sprite::create();
    EXPECT_EQ(sprite->contentSize(), stage::Size(0, 0));
    sprite->setTexture(texture);
    EXPECT_EQ(sprite->textureRect(), stage::Rect(0, 0, 16, 8));
    EXPECT_EQ(sprite->contentSize(), stage::Size(16, 8));
    // A region given later keeps its own displayed size; the rotated flag is kept with it.
    sprite->setTextureRect(stage::Rect(8, 0, 4, 6), true, stage::Size(40, 60));
    EXPECT_EQ(sprite->textureRect(), stage::Rect(8, 0, 4, 6));
    EXPECT_TRUE(sprite->isTextureRectRotated());
    EXPECT_EQ(sprite->contentSize(), stage::Size(40, 60));
    sprite->setTexture(fixtureTexture("quad4.png"));
    EXPECT_EQ(sprite->textureRect(), stage::Rect(8, 0, 4, 6));
}

TEST_F(SpriteTest, ReinitialisingWithItsOwnLastTextureKeepsIt) {
    platform::RgbaImage image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(4 * 2 * 4, 255);
    Sprite* sprite = Sprite::createWithTexture(Texture::createWithImage(image));
    sprite->retain();
    stage::AutoreleasePool::drain();  // the sprite now holds the texture's only reference
    sprite->setTextureRect(stage::Rect(1, 0, 2, 2), true, stage::Size(9, 9));
    sprite->initWithTexture(sprite->texture());
    ASSERT_NE(sprite->texture(), nullptr);
    EXPECT_EQ(sprite->texture()->referenceCount(), 1u);
    EXPECT_EQ(sprite->textureRect(), stage::Rect(0, 0, 4, 2));
    EXPECT_FALSE(sprite->isTextureRectRotated());
    EXPECT_EQ(sprite->contentSize(), stage::Size(4, 2));
    sprite->release();
}

// Sprites drawn in order A(t1) B(t2) C(t1) D(t1), overlapping: batching may join C and D but
// never draw C before B.
Node* buildOverlap(Texture* t1, Texture* t2) {
    Node* root = Node::create();
    Texture* order[] = {t1, t2, t1, t1};
    for (int i = 0; i < 4; ++i) {
        Sprite* sprite = Sprite::createWithTexture(order[i]);
        sprite->setAnchorPoint(stage::Point(0, 0));
        sprite->setTextureRect(stage::Rect(0, 0, 4, 4), false, stage::Size(120, 120));
        sprite->setPosition(40.f + 40.f * float(i), 100.f + 30.f * float(i));
        sprite->setAntiAlias(false);
        root->addChild(sprite);
    }
    return root;
}

TEST_F(SpriteTest, BatchingJoinsSameStateQuadsAndKeepsDrawOrder) {
    Texture* quad = fixtureTexture("quad4.png");
    Texture* checker = fixtureTexture("checker.png");
    Node* root = buildOverlap(quad, checker);
    stage::Renderer& renderer = stage::Renderer::shared();

    const platform::RgbaImage batched = render(root);
    EXPECT_EQ(renderer.drawCallCount(), 3u);  // A, B, C+D
    renderer.setBatchDisabled(true);
    const platform::RgbaImage single = render(root);
    EXPECT_EQ(renderer.drawCallCount(), 4u);
    EXPECT_EQ(batched.pixels, single.pixels);
    // C (quad4, opaque red top-left quadrant) covers B's checker where they overlap: C spans
    // design (120, 160)..(240, 280), its red quadrant x 120..180, y 220..280; B ends at y 250
    // and D starts at x 160. Frame pixel (65, 122) is centred on design (131, 235).
    const uint8_t* p = single.at(65, 122);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

TEST_F(SpriteTest, BatchesLargerThanSixteenBitIndicesDrawEveryQuad) {
    // One sprite per frame pixel: 160 × 240 = 38,400 quads in one batch, more than 16-bit
    // indices address in one draw call.
    platform::RgbaImage white;
    white.width = white.height = 2;
    white.pixels.assign(16, 255);
    Texture* texture = Texture::createWithImage(white);
    Node* root = Node::create();
    for (int y = 0; y < enginetest::kFrameHeight; ++y) {
        for (int x = 0; x < enginetest::kFrameWidth; ++x) {
            Sprite* sprite = Sprite::createWithTexture(texture);
            sprite->setContentSize(stage::Size(2, 2));
            sprite->setAnchorPoint(stage::Point(0, 0));
            sprite->setPosition(2.f * float(x), 2.f * float(y));
            root->addChild(sprite);
        }
    }
    const platform::RgbaImage frame = render(root);
    EXPECT_EQ(stage::Renderer::shared().drawCallCount(), 3u);
    size_t dark = 0;
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        dark += frame.pixels[i] != 255;
    }
    EXPECT_EQ(dark, 0u);
}

TEST_F(SpriteTest, ATextureDroppedWhileItsQuadIsPendingStillDraws) {
    platform::RgbaImage white;
    white.width = white.height = 2;
    white.pixels.assign(16, 255);
    Texture* texture = Texture::createWithImage(white);
    texture->retain();
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->setContentSize(stage::Size(320, 480));
    sprite->setAnchorPoint(stage::Point(0, 0));
    stage::Renderer& renderer = stage::Renderer::shared();
    enginetest::glContext()->bindTarget();
    renderer.beginFrame();
    sprite->visit();
    EXPECT_EQ(renderer.pendingQuadCount(), 1u);
    sprite->setTexture(nullptr);
    texture->release();
    stage::AutoreleasePool::drain();  // nothing but the pending batch holds the texture now
    renderer.endFrame();
    const platform::RgbaImage frame = enginetest::glContext()->readPixels();
    EXPECT_EQ(frame.at(80, 120)[0], 255);
}

// Colours each pixel by its eye-space position: red = x, green = y, both mapped from
// −160..160 and −240..240 onto 0..1.
constexpr const char* kEyeVertex = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_mvpMatrix;
uniform mat4 u_mvMatrix;
varying vec2 v_eye;
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_eye = (u_mvMatrix * a_position).xy;
}
)";
constexpr const char* kEyeFragment = R"(
precision mediump float;
varying vec2 v_eye;
void main() {
    gl_FragColor = vec4(v_eye.x / 320.0 + 0.5, v_eye.y / 480.0 + 0.5, 0.0, 1.0);
}
)";

TEST_F(SpriteTest, CustomProgramSeesEyeSpaceCentredOnTheScreen) {
    stage::GlProgram* eye = stage::GlProgram::create(kEyeVertex, kEyeFragment);
    ASSERT_NE(eye, nullptr);
    platform::RgbaImage white;
    white.width = white.height = 2;
    white.pixels.assign(16, 255);
    // A 160 × 240 sprite scaled by 2 and moved: its node space differs from world space, so
    // a wrong model matrix would shift the colours.
    Sprite* sprite = Sprite::createWithTexture(Texture::createWithImage(white));
    sprite->setContentSize(stage::Size(160, 240));
    sprite->setAnchorPoint(stage::Point(0, 0));
    sprite->setScale(2.f);
    sprite->setProgram(eye);
    EXPECT_EQ(sprite->program(), eye);
    Node* root = Node::create();
    root->addChild(sprite);
    const platform::RgbaImage frame = render(root);
    struct Case {
        const char* name;
        int x, y;  // frame pixel, rows top-down
        int red, green;
    };
    const Case cases[] = {
        {"screen centre", 80, 120, 128, 128},
        {"near the lower-left corner", 0, 239, 1, 1},
        {"near the upper-right corner", 159, 0, 254, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* p = frame.at(c.x, c.y);
        EXPECT_NEAR(p[0], c.red, 2);
        EXPECT_NEAR(p[1], c.green, 2);
    }
}

}  // namespace
