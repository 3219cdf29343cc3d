// The motion streak on a GLES2 context: minimum segment, point limit, fading, auto fade-out,
// scale, reset, texture coordinates, colour conversion, and a golden frame of a ribbon.
#include <GLES2/gl2.h>

#include <memory>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/motion_streak.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

using stage::Color4B;
using stage::Point;
using stage::Rect;

// Drives a motion streak by hand and checks the ribbon it builds. Each test makes a streak, then
// alternates setPosition, which only moves the head, with update, which ages the points and may
// append one; a time step of 0 tests the geometry without ageing. Points, vertices, colours and
// texture coordinates are read straight from the streak, and only the last test draws. The target
// is half the 320 × 480 design size each way, so one pixel covers two points.
constexpr int kWidth = 160;
constexpr int kHeight = 240;

platform::HeadlessGlContext* glContext() {
    // Created on first use and shared by the tests that follow. If creation fails the pointer
    // stays null and each test skips itself.
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kWidth, kHeight);
    return context.get();
}

class MotionStreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        glContext()->bindTarget();
        stage::Director::instance().reset();
        stage::GLView* view = stage::GLView::create();
        view->setFrameSize(kWidth, kHeight);
        view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
        stage::Director::instance().setGLView(view);
        stage::Renderer::shared().setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
        platform::RgbaImage image;
        image.width = 8;
        image.height = 8;
        image.pixels.assign(8 * 8 * 4, 255);
        texture_ = stage::Texture::createWithImage(image);
        ASSERT_NE(texture_, nullptr);
        // Holds the texture past the pool's drains; TearDown gives this reference back.
        texture_->retain();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when texture_ is still null.
        if (IsSkipped()) {
            return;
        }
        texture_->release();
        stage::AutoreleasePool::drain();
        stage::Director::instance().reset();
    }

    MotionStreak* make(float fade, float minSeg, float stroke, Color4B start = {255, 255, 255, 255},
                       Color4B end = {255, 255, 255, 255}) {
        return MotionStreak::create(fade, minSeg, stroke, start, end, texture_, Rect(0, 0, 1, 1),
                                    false);
    }

    stage::Texture* texture_ = nullptr;
};

// The expected capacities follow fade × 60 + 2: 0.5 gives 32 and 1 gives 62. The bounded case,
// 3602, matches a fade of 60. The segment is stored squared, so a stroke of 10 with minSeg −1
// gives (10 ÷ 5)² = 4. NaN ends up at the same half second as a fade of 0 or less.
TEST_F(MotionStreakTest, InitialisationDerivesSegmentAndCapacity) {
    struct Case {
        float fade, minSeg, stroke;
        float seg2;
        unsigned maxPoints;
    } cases[] = {
        {0.5f, -1.f, 10.f, 4.f, 32},  // minSeg −1: stroke ÷ 5
        {1.f, 3.f, 10.f, 9.f, 62},    // minSeg as given
        {0.f, 1.f, 1.f, 1.f, 32},     // fade ≤ 0 is half a second
        {-2.f, 1.f, 1.f, 1.f, 32},    //
        {1e9f, 1.f, 1.f, 1.f, 3602},  // a huge fade is bounded
        {std::numeric_limits<float>::quiet_NaN(), 1.f, 1.f, 1.f, 32},
    };
    for (const Case& c : cases) {
        MotionStreak* s = make(c.fade, c.minSeg, c.stroke);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->minSegmentSquared(), c.seg2) << c.fade;
        EXPECT_EQ(s->maxPoints(), c.maxPoints) << c.fade;
    }
}

TEST_F(MotionStreakTest, NothingBeforeTheFirstPosition) {
    MotionStreak* s = make(0.5f, 1.f, 10.f);
    // Time alone adds no point; the streak waits until it has been given a position.
    s->update(0.1f);
    s->update(0.1f);
    EXPECT_EQ(s->pointCount(), 0u);
}

TEST_F(MotionStreakTest, SegmentsAppendOnlyBeyondTheMinimumDistance) {
    MotionStreak* s = make(10.f, 5.f, 4.f);
    const struct {
        Point p;
        unsigned count;
    } steps[] = {
        {{0, 0}, 1},    // the first point always goes in
        {{3, 0}, 1},    // 3 < 5
        {{5, 0}, 2},    // exactly the minimum
        {{9, 0}, 2},    // 4 from the last
        {{11, 0}, 3},   // 6 from the last, 11 from the one before (≥ √50)
        {{11, 5}, 4},   // 5 from the last; from the one before √61 ≥ √50
        {{11, 10}, 5},  //
    };
    // A position that is turned down does not become the new reference: after (9, 0) is refused,
    // (11, 0) is still measured from (5, 0).
    for (const auto& step : steps) {
        s->setPosition(step.p);
        s->update(0.f);
        EXPECT_EQ(s->pointCount(), step.count) << step.p.x << "," << step.p.y;
    }
    // The ribbon is 4 wide around the horizontal first segment.
    EXPECT_NEAR(std::abs(s->vertices()[0].y - s->vertices()[1].y), 4.f, 1e-4f);
}

TEST_F(MotionStreakTest, PointsFadeAndTheLimitHolds) {
    MotionStreak* s = make(0.5f, 1.f, 2.f);
    ASSERT_EQ(s->maxPoints(), 32u);
    // The positions are 10 apart with a minimum of 1, so distance never holds a point back and
    // only the limit of 32 can stop the count.
    for (int i = 0; i < 100; ++i) {
        s->setPosition(Point(float(i) * 10.f, 0));
        s->update(0.f);  // no ageing: the arrays fill up
    }
    EXPECT_EQ(s->pointCount(), 32u);
    // After exactly the fade time every point has life 0 and goes; the current one comes in.
    s->setPosition(Point(5000, 0));
    // Ageing comes before appending within one update, so the expired points make room for the new
    // one in the same call.
    s->update(0.5f);
    EXPECT_EQ(s->pointCount(), 1u);
    EXPECT_FLOAT_EQ(s->points()[0].x, 5000.f);
}

TEST_F(MotionStreakTest, ColoursRunFromStartToEndAndFadeOut) {
    MotionStreak* s = make(1.f, 1.f, 2.f, {200, 0, 100, 255}, {0, 200, 100, 255});
    s->setPosition(Point(0, 0));
    s->update(0.f);
    s->update(0.5f);  // half way
    // Half the life is left, so each channel is the midpoint: 200 and 0 both become 100. Alpha
    // stays 255 because automatic fading is still off.
    EXPECT_EQ(s->colors()[0], (Color4B{100, 100, 100, 255}));
    s->setAutoFadeOut(true);
    s->update(0.25f);  // three quarters: alpha × (1 − 0.75)
    // 255 × 0.25 = 63.75, cut down to 63 and not rounded.
    EXPECT_EQ(s->colors()[0].a, 63);
    // Alphas outside 0..1 convert to bytes within range.
    s->setAlpha(7.f);
    // An update of 0 recomputes the colours without ageing. Red is 200 × 0.25 = 50 by now, and 50
    // × 7 = 350 is held at 255; the negative alpha below is held at 0.
    s->update(0.f);
    EXPECT_EQ(s->colors()[0].r, 255);
    s->setAlpha(-3.f);
    s->update(0.f);
    EXPECT_EQ(s->colors()[0].r, 0);
}

TEST_F(MotionStreakTest, ScaleWidensLaterPointsOnlyAndScaleYIsIgnored) {
    MotionStreak* s = make(10.f, 1.f, 4.f);
    s->setScaleY(5.f);
    // Scale is a single value for the streak, so a separate y scale leaves it at 1.
    EXPECT_FLOAT_EQ(s->getScale(), 1.f);
    s->setPosition(Point(0, 0));
    s->update(0.f);
    s->setPosition(Point(10, 0));
    s->update(0.f);
    s->setScale(2.f);
    s->setPosition(Point(20, 0));
    s->update(0.f);
    // Point i owns vertices 2i and 2i + 1, one on each edge, so 4 and 5 belong to the third point.
    // It was added at scale 2 and is 4 × 2 = 8 wide, while the first keeps the width it was built
    // with.
    const Point* v = s->vertices();
    EXPECT_NEAR(std::abs(v[0].y - v[1].y), 4.f, 1e-4f);
    EXPECT_NEAR(std::abs(v[4].y - v[5].y), 8.f, 1e-4f);
}

TEST_F(MotionStreakTest, ResetStartsAgainAtTheCurrentPosition) {
    MotionStreak* s = make(10.f, 1.f, 4.f);
    s->setPosition(Point(0, 0));
    s->update(0.f);
    s->setPosition(Point(10, 0));
    s->update(0.f);
    ASSERT_EQ(s->pointCount(), 2u);
    // Drops the points but keeps the position, so the next update starts the new ribbon at x = 10
    // without another setPosition.
    s->reset();
    s->update(0.f);
    ASSERT_EQ(s->pointCount(), 1u);
    EXPECT_FLOAT_EQ(s->points()[0].x, 10.f);
}

TEST_F(MotionStreakTest, TextureCoordinatesRunAlongTheRibbon) {
    MotionStreak* s =
        MotionStreak::create(10.f, 1.f, 4.f, {}, {}, texture_, Rect(0.25f, 0.f, 0.5f, 1.f), false);
    for (int i = 0; i < 4; ++i) {
        s->setPosition(Point(float(i) * 10.f, 0));
        s->update(0.f);
    }
    // Across the ribbon x runs from 0.25 to 0.25 + 0.5 = 0.75, the sides of the given rectangle.
    // Along it y is i ÷ 4, divided by the number of points, so the last of four points is at 0.75
    // and not at 1.
    const Point* t = s->texCoords();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(t[i * 2].x, 0.25f);
        EXPECT_FLOAT_EQ(t[i * 2 + 1].x, 0.75f);
        EXPECT_FLOAT_EQ(t[i * 2].y, 0.25f * float(i));
    }
}

TEST_F(MotionStreakTest, DrawsARibbonGolden) {
    MotionStreak* s = make(2.f, 2.f, 24.f, {255, 60, 0, 255}, {0, 80, 255, 0});
    stage::Node root;
    root.addChild(s);
    stage::Renderer& renderer = stage::Renderer::shared();
    // Without a texture nothing is drawn.
    s->setTexture(nullptr);
    // 41 steps of 1/30 s take about 1.37 s, less than the fade of 2 s, so no point expires. Each
    // step moves at least 6, beyond the minimum of 2, and the points build up even while there is
    // no texture.
    for (int i = 0; i <= 40; ++i) {
        const float x = 40.f + float(i) * 6.f;
        s->setPosition(Point(x, 240.f + 120.f * std::sin(float(i) * 0.2f)));
        s->update(1.f / 30.f);
    }
    renderer.beginFrame();
    root.visit();
    renderer.endFrame();
    EXPECT_EQ(renderer.drawCallCount(), 0u);
    // No update follows, so the frame below draws the points gathered without a texture.
    s->setTexture(texture_);
    glContext()->bindTarget();
    renderer.beginFrame();
    root.visit();
    renderer.endFrame();
    EXPECT_EQ(renderer.drawCallCount(), 1u);
    // Waits until the drawing is complete before the pixels are read back.
    glContext()->finish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(moxtest::matchesGolden(glContext()->readPixels(),
                                       moxtest::goldenPath("render", "motion_streak.png"),
                                       {2, 0, 255.0}));
    // The root is a local object, so the streak is detached before the root goes out of scope.
    root.removeAllChildren();
}

}  // namespace
}  // namespace GL2
