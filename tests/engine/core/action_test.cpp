// Actions: the interval protocol, sequences, easing curves at chosen times, the action manager
// and an action with the largest float as duration.

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/action.h"
#include "engine/action_ease.h"
#include "engine/action_manager.h"
#include "fixture.h"

namespace stage::test {
namespace {

class ActionTest : public EngineTest {
  protected:
    // Steps the director's actions by dt without drawing.
    static void frame(float dt) { Director::instance().scheduler().tick(dt); }
};

TEST_F(ActionTest, MoveByStartsAtZeroOnItsFirstStepAndEndsExactly) {
    Node* node = Node::create();
    node->setPosition(10, 10);
    node->runAction(MoveBy::create(1.f, Point(100, -50)));
    frame(0.25f);  // the step after the start applies t = 0
    EXPECT_EQ(node->position(), Point(10, 10));
    frame(0.25f);
    EXPECT_EQ(node->position(), Point(35, -2.5f));
    frame(1.f);
    EXPECT_EQ(node->position(), Point(110, -40));
    EXPECT_EQ(node->runningActionCount(), 0u);
}

// Sequence of MoveTo(1 s, x → 100, EaseIn rate 2), DelayTime(0.5 s), ScaleTo(1 s, 3, EaseOut
// rate 2), then a call. Times are after the first (t = 0) step.
TEST_F(ActionTest, SequenceWithEasingAtChosenTimes) {
    Node* node = Node::create();
    std::vector<std::string> calls;
    auto* sequence = Sequence::create({
        EaseIn::create(MoveTo::create(1.f, Point(100, 0)), 2.f),
        DelayTime::create(0.5f),
        EaseOut::create(ScaleTo::create(1.f, 3.f), 2.f),
        CallFunction::create(nullptr, [&](Node* n) { calls.push_back(n == node ? "node" : "?"); }),
    });
    ASSERT_NE(sequence, nullptr);
    EXPECT_FLOAT_EQ(sequence->duration(), 2.5f);
    node->runAction(sequence);
    frame(0.f);

    struct Row {
        const char* name;
        float at;  // seconds since the start
        float x;
        float scale;
        size_t calls;
    };
    const Row rows[] = {
        {"move, quarter time: eased 1/16", 0.25f, 6.25f, 1.f, 0},
        {"move, half time: eased 1/4", 0.5f, 25.f, 1.f, 0},
        {"move ends exactly", 1.f, 100.f, 1.f, 0},
        {"inside the delay", 1.25f, 100.f, 1.f, 0},
        {"scale, quarter time: sqrt(1/4) = 1/2", 1.75f, 100.f, 2.f, 0},
        {"scale ends, call made", 2.5f, 100.f, 3.f, 1},
        {"after the end", 3.f, 100.f, 3.f, 1},
    };
    float now = 0.f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        frame(row.at - now);
        now = row.at;
        EXPECT_NEAR(node->position().x, row.x, 1e-3f);
        EXPECT_NEAR(node->scaleX(), row.scale, 1e-3f);
        EXPECT_EQ(calls.size(), row.calls);
    }
    EXPECT_EQ(node->runningActionCount(), 0u);
}

TEST_F(ActionTest, OneLargeStepRunsEveryPartOfASequenceToItsEnd) {
    Node* node = Node::create();
    int calls = 0;
    node->runAction(Sequence::create({MoveBy::create(0.5f, Point(10, 0)),
                                      CallFunction::create(nullptr, [&](Node*) { ++calls; }),
                                      MoveBy::create(0.5f, Point(0, 10))}));
    frame(0.f);
    frame(5.f);
    EXPECT_EQ(node->position(), Point(10, 10));
    EXPECT_EQ(calls, 1);
}

TEST_F(ActionTest, EasingCurvesAtChosenPoints) {
    struct Row {
        const char* name;
        IntervalAction* (*make)(IntervalAction*);
        float t;
        float expected;
    };
    // Probe: a MoveTo from x = 0 to x = 1 over 1 s reports the eased progress as x.
    const Row rows[] = {
        {"in-out rate 2, first half",
         [](IntervalAction* a) -> IntervalAction* { return EaseInOut::create(a, 2.f); }, 0.25f,
         0.125f},
        {"in-out rate 2, middle",
         [](IntervalAction* a) -> IntervalAction* { return EaseInOut::create(a, 2.f); }, 0.5f,
         0.5f},
        {"in-out rate 2, second half",
         [](IntervalAction* a) -> IntervalAction* { return EaseInOut::create(a, 2.f); }, 0.75f,
         0.875f},
        {"bounce out, first parabola",
         [](IntervalAction* a) -> IntervalAction* { return EaseBounceOut::create(a); }, 0.2f,
         0.3025f},
        {"bounce out, second bounce top",
         [](IntervalAction* a) -> IntervalAction* { return EaseBounceOut::create(a); },
         1.5f / 2.75f, 0.75f},
        {"bounce out, end",
         [](IntervalAction* a) -> IntervalAction* { return EaseBounceOut::create(a); }, 1.f, 1.f},
        {"back out overshoots",
         [](IntervalAction* a) -> IntervalAction* { return EaseBackOut::create(a); }, 0.7f,
         1.0802f},
        {"back out, end",
         [](IntervalAction* a) -> IntervalAction* { return EaseBackOut::create(a); }, 1.f, 1.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* node = Node::create();
        node->runAction(row.make(MoveTo::create(1.f, Point(1, 0))));
        frame(0.f);
        frame(row.t);
        EXPECT_NEAR(node->position().x, row.expected, 1e-3f);
        node->stopAllActions();
    }
}

// The runtime's drag action has the largest float as duration: it must never finish and never
// produce NaN, over hours of frames and with any dt.
TEST_F(ActionTest, LargestFloatDurationNeverFinishesNorGoesNaN) {
    struct Probe : IntervalAction {
        Probe() : IntervalAction(FLT_MAX) {}
        void update(float t) override {
            ++updates;
            if (std::isnan(t) || t < 0.f || t > 1.f) {
                ++bad;
            }
        }
        Action* copy() const override { return nullptr; }
        int updates = 0;
        int bad = 0;
    };
    auto* probe = new Probe();
    Node* node = Node::create();
    node->runAction(probe);
    probe->release();  // the action manager holds it now
    probe->setTag(4626);

    // Four hours at 60 frames per second, then a few absurd steps.
    for (int i = 0; i < 4 * 3600 * 60; ++i) {
        frame(1.f / 60.f);
    }
    frame(1e30f);
    frame(0.f);
    EXPECT_EQ(node->actionByTag(4626), probe);
    EXPECT_FALSE(probe->isDone());
    EXPECT_EQ(probe->bad, 0);
    EXPECT_EQ(probe->updates, 4 * 3600 * 60 + 2);
    node->stopActionByTag(4626);
    EXPECT_EQ(node->actionByTag(4626), nullptr);
}

// Never-ending actions chained in a sequence (the fading action of the "sequence" command runs
// for the largest float): their durations once summed to infinity and every part got NaN.
TEST_F(ActionTest, SequenceOfNeverEndingPartsStaysInItsFirstPartWithoutNaN) {
    struct Probe : IntervalAction {
        explicit Probe(float duration) : IntervalAction(duration) {}
        void update(float t) override {
            ++updates;
            bad += (std::isnan(t) || t < 0.f || t > 1.f) ? 1 : 0;
        }
        Action* copy() const override { return nullptr; }
        int updates = 0;
        int bad = 0;
    };
    for (const float second : {FLT_MAX, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(second);
        auto* first = new Probe(FLT_MAX);
        auto* next = new Probe(second);
        Sequence* sequence = Sequence::create({first, next});
        first->release();
        next->release();
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->duration(), FLT_MAX);
        Node* node = Node::create();
        node->runAction(sequence);
        for (int i = 0; i < 600; ++i) {
            frame(1.f / 60.f);
        }
        EXPECT_EQ(node->runningActionCount(), 1u);
        EXPECT_EQ(first->updates, 600);
        EXPECT_EQ(first->bad, 0);
        EXPECT_EQ(next->updates, 0) << "the first part never ends";
        node->stopAllActions();
    }
}

// Hours of 1/60 s frames: a float clock of elapsed time would lose about 3 % of each step by
// 2.5 hours (its spacing there is 1/1024 s); the action's clock must not drift.
TEST_F(ActionTest, FiveHourActionKeepsTimeOverHoursOfFrames) {
    Node* node = Node::create();
    node->runAction(MoveBy::create(18000.f, Point(18000.f, 0)));
    frame(0.f);
    for (int i = 0; i < 9000 * 60; ++i) {
        frame(1.f / 60.f);
    }
    EXPECT_NEAR(node->position().x, 9000.f, 0.5f);
}

TEST_F(ActionTest, ManagerTagsCountsPauseAndStopDuringStep) {
    Node* node = Node::create();
    Action* move = node->runAction(MoveBy::create(10.f, Point(10, 0)));
    move->setTag(7);
    Action* rotate = node->runAction(RotateTo::create(10.f, 90.f));
    EXPECT_EQ(node->runningActionCount(), 2u);
    EXPECT_EQ(node->actionByTag(7), move);

    frame(0.f);
    node->pause();
    frame(5.f);
    EXPECT_EQ(node->position(), Point(0, 0));
    node->resume();
    frame(5.f);
    EXPECT_EQ(node->position(), Point(5, 0));
    EXPECT_NEAR(node->rotation(), 45.f, 1e-4f);

    // A call that stops every action of its node, the sequence holding it included.
    Node* other = Node::create();
    other->runAction(
        Sequence::create({CallFunction::create(nullptr, [](Node* n) { n->stopAllActions(); }),
                          MoveBy::create(1.f, Point(1, 1))}));
    frame(0.f);
    EXPECT_EQ(other->runningActionCount(), 0u);
    frame(1.f);
    EXPECT_EQ(other->position(), Point(0, 0));

    node->stopAction(rotate);
    EXPECT_EQ(node->runningActionCount(), 1u);
}

TEST_F(ActionTest, RotateToTurnsTheShortWay) {
    Node* node = Node::create();
    node->setRotation(350.f);
    node->runAction(RotateTo::create(1.f, 10.f));
    frame(0.f);
    frame(0.5f);
    EXPECT_NEAR(node->rotation(), 360.f, 1e-3f);  // 350 → 370 through 360, not back through 180
}

TEST_F(ActionTest, CallFunctionKeepsItsReceiverAlive) {
    struct Receiver : Ref {
        void completed(Node* node) { last = node; }
        Node* last = nullptr;
    };
    auto* receiver = new Receiver();
    Node* node = Node::create();
    node->runAction(CallFunction::create(receiver, &Receiver::completed));
    EXPECT_EQ(receiver->referenceCount(), 2u);
    frame(0.f);
    EXPECT_EQ(receiver->last, node);
    AutoreleasePool::drain();  // the done action is gone, and its reference with it
    EXPECT_EQ(receiver->referenceCount(), 1u);
    receiver->release();
}

TEST_F(ActionTest, CopyAndReverse) {
    Node* node = Node::create();
    auto* move = MoveBy::create(1.f, Point(4, 2));
    auto* sequence = Sequence::create({move, DelayTime::create(1.f)});
    Action* reversed = sequence->reverse();
    ASSERT_NE(reversed, nullptr);
    node->runAction(sequence->copy());
    frame(0.f);
    frame(2.f);
    node->runAction(reversed);
    frame(0.f);
    frame(2.f);
    EXPECT_EQ(node->position(), Point(0, 0));
    EXPECT_EQ(Sequence::create({MoveTo::create(1.f, Point())})->reverse(), nullptr);
    EXPECT_EQ(Sequence::create({}), nullptr);
}

}  // namespace
}  // namespace stage::test
