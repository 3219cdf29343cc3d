// The custom engine actions driven at fixed dt 1/60 through their C++ interface: the drag
// (free mode, viewport mode, inertia, spring-back, clamping, pinch, centre point), the size
// actions and sibling fading.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "animation/node.h"
#include "engine/node.h"
#include "render/tnode.h"
#include "world/ab_drag.h"
#include "world/ab_size.h"
#include "world/vq_auto_transparency.h"

namespace {

constexpr float kDt = 1.f / 60.f;

// A render node with a size, so that the size actions have something to change.
class SizedNode : public GL2::TNode<stage::Node> {
  public:
    void setSize(const stage::Size& size) override { size_ = size; }
    stage::Size getSize() override { return size_; }

  private:
    stage::Size size_{10.f, 20.f};
};

// An engine node that carries an animation node with a render node, as the runtime builds them.
struct AnimatedNode {
    SizedNode render;
    AnimationBuilder::AnimationBuilderNode node{nullptr, &render};
    AnimatedNode() { render.engineNode.setUserData(&node); }
    stage::Node& engine() { return render.engineNode; }
};

// Runs an action on a node by hand, one step per frame.
template <typename A>
struct Running {
    A* action;
    Running(A* a, stage::Node& target) : action(a) {
        action->retain();
        action->startWithTarget(&target);
    }
    ~Running() { action->release(); }
    A* operator->() { return action; }
};

struct DragTest : public ::testing::Test {
    AnimatedNode node;
    Running<Mox::ABDrag> drag{Mox::ABDrag::create(FLT_MAX), node.engine()};
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            drag->step(kDt);
        }
    }
    // Viewport mode: a 100 × 100 window over 400 × 400 of content.
    void makeScrollView() {
        drag->setViewport({100.f, 100.f});
        drag->setContentSize({400.f, 400.f});
        drag->_updateTransform();
        step();
    }
    stage::Point shown(const stage::Point& contentPoint) {
        return node.engine().additionalTransform().apply(contentPoint);
    }
};

TEST_F(DragTest, FreeModeReleaseGivesInertiaOrSpringBack) {
    struct Case {
        const char* name;
        float moveX;
        float vx, vy;
        int elapsedMs;
        float x1, x2, x3;  // node x after steps 1-3 following the release
    } cases[] = {
        {"flick: inertia decays by slowdownRate", 10.f, 5.f, 0.f, 50, 10.f, 18.333f, 26.111f},
        {"release 101 ms after the last move: no inertia", 10.f, 5.f, 0.f, 101, 10.f, 10.f, 10.f},
        {"vx² + vy² ≥ 200: no inertia", 10.f, 10.f, 10.f, 50, 10.f, 10.f, 10.f},
        {"component under the threshold is dropped", 10.f, 0.7f, 0.f, 50, 10.f, 10.f, 10.f},
        {"pulled beyond the soft bound springs back", -120.f, 0.f, 0.f, 0, -120.f, -96.667f,
         -81.111f},
        {"pulled beyond the hard bound is clamped", -500.f, 0.f, 0.f, 0, -150.f, -116.667f,
         -94.444f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedNode fresh;
        Running<Mox::ABDrag> d(Mox::ABDrag::create(FLT_MAX), fresh.engine());
        d->step(kDt);  // the first frame applies the bounds
        d->dragStart();
        d->dragMove(c.moveX, 0.f);
        EXPECT_TRUE(d->isDragging());
        d->dragEnd(c.vx, c.vy, c.elapsedMs);
        EXPECT_FALSE(d->isDragging());
        const float expected[] = {c.x1, c.x2, c.x3};
        for (float x : expected) {
            d->step(kDt);
            EXPECT_NEAR(fresh.engine().position().x, x, 1e-3f);
            EXPECT_FLOAT_EQ(fresh.engine().position().y, 0.f);
        }
    }
}

TEST_F(DragTest, VerticalComponentUnderThresholdIsZeroed) {
    step();
    drag->dragMove(0.f, 5.f);
    drag->dragEnd(4.f, 0.7f, 50);
    EXPECT_FLOAT_EQ(drag->inertia().x, 4.f);
    EXPECT_FLOAT_EQ(drag->inertia().y, 0.f);
}

TEST_F(DragTest, FingerHoldsTheNodeAgainstInertia) {
    step();
    drag->dragMove(10.f, 0.f);
    drag->dragEnd(5.f, 0.f, 50);
    step();
    drag->dragStart();  // a new touch stops the inertia at once
    EXPECT_EQ(drag->inertia(), stage::Point());
    drag->dragMove(1.f, 0.f);
    step(3);
    EXPECT_NEAR(node.engine().position().x, 19.333f, 1e-3f);
}

TEST_F(DragTest, PinchEasesToMaxScaleAndKeepsTheCentrePoint) {
    drag->setIsEnablePinch(true);
    makeScrollView();
    // Scroll somewhere first so that the pivot is not the origin.
    drag->dragMove(-100.f, -60.f);
    drag->dragEnd(0.f, 0.f, 0);
    step();
    const stage::Point centre{50.f, 50.f};
    const stage::Point underCentre = node.engine().additionalTransform().invert().apply(centre);
    // Steps the given number of frames; point stays under the centre at every one.
    auto keepsUnderCentre = [&](const stage::Point& point, int frames) {
        for (int i = 0; i < frames; ++i) {
            step();
            const stage::Point p = shown(point);
            ASSERT_NEAR(p.x, centre.x, 0.5f) << "frame " << i;
            ASSERT_NEAR(p.y, centre.y, 0.5f) << "frame " << i;
        }
    };
    drag->setScaling(3.f);
    const float expected[] = {1.4f, 1.64f, 1.784f};
    for (float s : expected) {
        step();
        EXPECT_NEAR(drag->scale(), s, 1e-4f);
        EXPECT_NEAR(node.engine().additionalTransform().a, s, 1e-4f);
        const stage::Point p = shown(underCentre);
        EXPECT_NEAR(p.x, centre.x, 0.5f);
        EXPECT_NEAR(p.y, centre.y, 0.5f);
    }
    ASSERT_NO_FATAL_FAILURE(keepsUnderCentre(underCentre, 60));
    EXPECT_NEAR(drag->scale(), 2.f, 1e-4f);

    // The zoom reached is the next pinch's base; a second pinch about another content point
    // keeps that one under the centre instead.
    drag->dragEnd(0.f, 0.f, 0);
    EXPECT_NEAR(drag->baseScale(), 2.f, 1e-4f);
    drag->dragMove(30.f, -20.f);
    drag->dragEnd(0.f, 0.f, 0);
    step(2);
    const stage::Point second = node.engine().additionalTransform().invert().apply(centre);
    drag->setScaling(0.75f);
    ASSERT_NO_FATAL_FAILURE(keepsUnderCentre(second, 40));
    EXPECT_NEAR(drag->scale(), 1.5f, 1e-3f);
}

TEST_F(DragTest, PinchNeedsIsEnablePinchAndAFinitePositiveRatio) {
    makeScrollView();
    drag->setScaling(3.f);
    step(5);
    EXPECT_FLOAT_EQ(drag->scale(), 1.f);

    drag->setIsEnablePinch(true);
    // Two fingers that went down on one point give d / 0; a NaN zoom would never recover.
    for (float ratio : {std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 0.f, -2.f}) {
        SCOPED_TRACE(ratio);
        drag->setScaling(ratio);
        step(5);
        EXPECT_FLOAT_EQ(drag->scale(), 1.f);
        EXPECT_TRUE(std::isfinite(node.engine().additionalTransform().tx));
    }
    EXPECT_EQ(drag->flags() & Mox::ABDrag::kPinching, 0u);
}

TEST_F(DragTest, MinScaleAboveMaxScaleLetsMaxScaleWin) {
    drag->setIsEnablePinch(true);
    drag->setMinScale(3.f);
    drag->setMaxScale(2.f);
    makeScrollView();
    step(60);
    EXPECT_NEAR(drag->scale(), 2.f, 1e-4f);
    drag->setScaling(0.25f);
    step(60);
    EXPECT_NEAR(drag->scale(), 2.f, 1e-4f);
}

TEST_F(DragTest, ViewportBoundsKeepTheContentOverTheWindow) {
    drag->setContentMargin({10.f, 20.f, 30.f, 40.f});
    makeScrollView();
    // Content plus margin: 440 × 460 behind a 100 × 100 window.
    EXPECT_EQ(drag->hardBounds(), stage::Rect(-340.f, -360.f, 340.f, 360.f));
    drag->dragMove(-1000.f, 1000.f);
    drag->dragEnd(0.f, 0.f, 0);
    step();
    EXPECT_EQ(drag->position(), stage::Point(-340.f, 0.f));
    // The margin shifts the content inside the transform.
    EXPECT_EQ(shown({0.f, 0.f}), stage::Point(-330.f, 20.f));
}

TEST_F(DragTest, ContentSmallerThanTheViewportStaysPinned) {
    drag->setViewport({200.f, 200.f});
    drag->setContentSize({100.f, 50.f});
    drag->_updateTransform();
    step();
    EXPECT_EQ(drag->softBounds(), stage::Rect(100.f, 150.f, 0.f, 0.f));
    EXPECT_EQ(drag->hardBounds(), drag->softBounds());
    drag->dragMove(-30.f, 40.f);
    drag->dragEnd(6.f, 6.f, 10);
    step(10);
    EXPECT_EQ(drag->position(), stage::Point(100.f, 150.f));
    EXPECT_EQ(shown({0.f, 0.f}), stage::Point(100.f, 150.f));
}

TEST_F(DragTest, CenterPointScrollsByTargetVelocityOfTheRemainingWay) {
    makeScrollView();
    drag->setCenterPoint({200.f, 200.f});
    // Target offset −150: each frame covers 2 / 60 of what remains.
    float expected = 0.f;
    for (int i = 0; i < 5; ++i) {
        step();
        EXPECT_NEAR(drag->position().x, expected + (-150.f - expected) / 30.f, 1e-3f);
        expected = drag->position().x;
    }
    step(600);
    EXPECT_EQ(drag->flags() & Mox::ABDrag::kMovingToTarget, 0u);
    const stage::Point p = shown({200.f, 200.f});
    EXPECT_NEAR(p.x, 50.f, 1.5f);
    EXPECT_NEAR(p.y, 50.f, 1.5f);

    // A touch stops the approach.
    drag->setTargetPoint({-300.f, -300.f});
    step(3);
    drag->dragStart();
    const stage::Point held = drag->position();
    step(3);
    EXPECT_EQ(drag->position(), held);
}

TEST_F(DragTest, LocalPointFollowsTheContentTransform) {
    makeScrollView();
    drag->dragMove(-40.f, -30.f);
    step();
    // Screen y is downward from the window's top; the window is 0 high without a GL view, so
    // screen (x, −y) is node space (x, y) before the transform.
    const stage::Point local = drag->getLocalPoint({10.f, -20.f});
    EXPECT_NEAR(local.x, 50.f, 1e-4f);
    EXPECT_NEAR(local.y, 50.f, 1e-4f);
}

TEST_F(DragTest, CopyIsAFreshDragWithTheSameDuration) {
    drag->setTrackBackRate(3.f);
    Mox::ABDrag* copy = static_cast<Mox::ABDrag*>(drag->copy());
    EXPECT_EQ(copy->duration(), FLT_MAX);
    EXPECT_EQ(copy->tag(), Mox::ABDrag::kTag);
    EXPECT_FLOAT_EQ(copy->trackBackRate(), 20.f);
}

TEST(DragWithoutAnimationNode, MovesWithTheFingerButHasNoInertia) {
    stage::Node plain;
    plain.setPosition(30.f, 40.f);
    Running<Mox::ABDrag> drag(Mox::ABDrag::create(FLT_MAX), plain);
    EXPECT_EQ(drag->renderNode(), nullptr);
    drag->step(kDt);
    EXPECT_EQ(plain.position(), stage::Point(30.f, 40.f));  // untouched until a move
    drag->_updateTransform();
    drag->step(kDt);
    drag->dragMove(10.f, 0.f);
    drag->dragEnd(5.f, 0.f, 50);
    for (int i = 0; i < 3; ++i) {
        drag->step(kDt);
        EXPECT_EQ(plain.position(), stage::Point(10.f, 0.f));
    }
}

// ---- Size actions -------------------------------------------------------------------------

TEST(SizeActions, SizeToAndSizeByMoveFromTheStartSize) {
    AnimatedNode node;
    {
        Running<Mox::ABSizeTo> to(Mox::ABSizeTo::create(1.f, {30.f, 60.f}), node.engine());
        to->step(0.f);
        EXPECT_EQ(node.render.getSize(), stage::Size(10.f, 20.f));
        to->step(0.5f);
        EXPECT_EQ(node.render.getSize(), stage::Size(20.f, 40.f));
        to->step(0.5f);
        EXPECT_EQ(node.render.getSize(), stage::Size(30.f, 60.f));
        EXPECT_TRUE(to->isDone());
    }
    Running<Mox::ABSizeBy> by(Mox::ABSizeBy::create(2.f, {5.f, -10.f}), node.engine());
    by->step(0.f);
    by->step(2.f);
    EXPECT_EQ(node.render.getSize(), stage::Size(35.f, 50.f));

    auto* reversed = static_cast<Mox::ABSizeBy*>(by->reverse());
    EXPECT_EQ(reversed->duration(), 2.f);
    Running<Mox::ABSizeBy> back(reversed, node.engine());
    back->step(0.f);
    back->step(1.f);
    EXPECT_EQ(node.render.getSize(), stage::Size(32.5f, 55.f));
    back->step(1.f);
    EXPECT_EQ(node.render.getSize(), stage::Size(30.f, 60.f));
}

TEST(SizeActions, DoNothingOnANodeWithoutAnimationNode) {
    stage::Node plain;
    Running<Mox::ABSizeTo> to(Mox::ABSizeTo::create(1.f, {30.f, 60.f}), plain);
    to->step(0.f);
    to->step(1.f);
    EXPECT_TRUE(to->isDone());
    Running<Mox::ABSizeBy> by(Mox::ABSizeBy::create(1.f, {3.f, 3.f}), plain);
    by->step(0.f);
    by->step(1.f);
    EXPECT_TRUE(by->isDone());
}

// ---- Sibling fading -----------------------------------------------------------------------

TEST(SiblingFading, RadNormalizeMapsIntoOneTurn) {
    EXPECT_NEAR(VQ::radNormalize(7.f), 7.f - 6.2831855f, 1e-5f);
    EXPECT_NEAR(VQ::radNormalize(-1.f), 6.2831855f - 1.f, 1e-5f);
    EXPECT_FLOAT_EQ(VQ::radNormalize(0.f), 0.f);
}

// Target at the middle, siblings one radius-fraction away on screen: below, above, to the
// right, and one far below outside the radius. `flipped` builds the parent as an animation
// layer does (y downward in its space).
struct FadeScene {
    stage::Node parent;
    stage::Node* target = stage::Node::create();
    stage::Node* below = stage::Node::create();
    stage::Node* above = stage::Node::create();
    stage::Node* right = stage::Node::create();
    stage::Node* far = stage::Node::create();
    explicit FadeScene(bool flipped) {
        const float down = flipped ? 1.f : -1.f;
        if (flipped) {
            parent.setScaleY(-1.f);
            parent.setPosition(0.f, 480.f);
        }
        auto place = [&](stage::Node* n, float x, float yDown) {
            n->setPosition(100.f, 200.f + down * yDown);
            n->setPosition(n->position().x + x, n->position().y);
            parent.addChild(n);
        };
        place(target, 0.f, 0.f);
        place(below, 0.f, 40.f);
        place(above, 0.f, -40.f);
        place(right, 40.f, 0.f);
        place(far, 0.f, 150.f);
    }
};

TEST(SiblingFading, FadesSiblingsInTheSectorInsideTheRadius) {
    struct Case {
        const char* name;
        bool flipped;
        float range;
        float below, above, right, far;
    } cases[] = {
        {"down ±45°", false, 45.f, 0.3f, 1.f, 1.f, 1.f},
        {"down ±45° in a flipped layer", true, 45.f, 0.3f, 1.f, 1.f, 1.f},
        {"down ±100° reaches the side", true, 100.f, 0.3f, 1.f, 0.3f, 1.f},
        {"range 360: every sibling inside the radius", false, 360.f, 0.3f, 0.3f, 0.3f, 1.f},
        {"range 360 in a flipped layer", true, 360.f, 0.3f, 0.3f, 0.3f, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FadeScene scene(c.flipped);
        scene.far->setAlpha(0.5f);  // outside the radius: back to 1
        Running<VQ::VQAutoTransparency> fade(
            VQ::VQAutoTransparency::create(FLT_MAX, 100.f, 90.f, c.range, 0.3f), *scene.target);
        fade->step(kDt);
        EXPECT_FLOAT_EQ(scene.below->alpha(), c.below);
        EXPECT_FLOAT_EQ(scene.above->alpha(), c.above);
        EXPECT_FLOAT_EQ(scene.right->alpha(), c.right);
        EXPECT_FLOAT_EQ(scene.far->alpha(), c.far);
        EXPECT_FLOAT_EQ(scene.target->alpha(), 1.f);
    }
}

TEST(SiblingFading, SiblingMovingOutOfTheSectorIsRestoredAndStopLeavesAlphas) {
    FadeScene scene(true);
    Running<VQ::VQAutoTransparency> fade(
        VQ::VQAutoTransparency::create(FLT_MAX, 100.f, 90.f, 45.f, 0.3f), *scene.target);
    fade->step(kDt);
    EXPECT_FLOAT_EQ(scene.below->alpha(), 0.3f);
    scene.below->setPosition(100.f, 100.f);  // now above on screen
    fade->step(kDt);
    EXPECT_FLOAT_EQ(scene.below->alpha(), 1.f);
    scene.right->setPosition(100.f, 230.f);
    fade->step(kDt);
    fade->stop();
    EXPECT_FLOAT_EQ(scene.right->alpha(), 0.3f);
}

TEST(SiblingFading, TargetWithoutParentChangesNothing) {
    stage::Node lone;
    Running<VQ::VQAutoTransparency> fade(
        VQ::VQAutoTransparency::create(FLT_MAX, 100.f, 90.f, 360.f, 0.3f), lone);
    fade->step(kDt);
    EXPECT_FLOAT_EQ(lone.alpha(), 1.f);
    auto* copy = static_cast<VQ::VQAutoTransparency*>(fade->copy());
    EXPECT_EQ(copy->duration(), FLT_MAX);
    EXPECT_FLOAT_EQ(copy->radius(), 100.f);
}

}  // namespace
