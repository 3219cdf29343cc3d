// The particle emitter: emission parameters, shapes, start wait, motion, tracks, collapse of
// invisible particles, keep-aspect sizes, attraction, disappearance, bad input, culling and
// golden frames (box with colour and alpha keys, circle with an attractor, additive, streaks).
#include <limits>

#include "engine/file_utils.h"
#include "particles/emitter.h"
#include "particles/particle_attractor.h"
#include "platform/log.h"
#include "render/motion_streak.h"
#include "tests/particles/particle_fixture.h"

namespace GL2::test {
namespace {

using stage::Point;
using EmitterTest = ParticleGlTest;

float distance(const Point& a, const Point& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Each setter takes a minimum and a maximum and stores their middle and half their distance: life
// 1 to 3 becomes 2 ± 1, and speed 0 to 100 becomes 50 ± 50.
TEST_F(EmitterTest, SettersDeriveMeansAndVariances) {
    ParticleEmitter e(10);
    e.setParticleLifeTime(1, 3);
    e.setSpeed(0, 100);
    EXPECT_FLOAT_EQ(e.emitter().life, 2.f);
    EXPECT_FLOAT_EQ(e.emitter().lifeVar, 1.f);
    EXPECT_FLOAT_EQ(e.emitter().speed, 50.f);
    EXPECT_FLOAT_EQ(e.emitter().speedVar, 50.f);
    // An emitter time of zero means endless and is stored as a duration of -1, while a positive
    // time is stored as it is. A negative rate is held at 0.
    e.setEmitterTime(0);
    EXPECT_FLOAT_EQ(e.emitter().duration, -1.f);
    e.setEmitterTime(2);
    EXPECT_FLOAT_EQ(e.emitter().duration, 2.f);
    e.setParticleRate(-4);
    EXPECT_FLOAT_EQ(e.emitter().emissionRate, 0.f);
}

// Twenty steps at 60 births a second leave about 20 particles, well under the capacity of 50, and
// a life of 5 s lets none of them die. A count that drops after the second play() can therefore
// only come from play() clearing the pool.
TEST_F(EmitterTest, PlayOnAnEndlessActiveEmitterKeepsItsParticles) {
    auto e = place(50, 160, 240);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(60);
    e->setEmitterTime(0);
    e->play();
    run(*e, 20);
    const unsigned count = e->emitter().getParticleCount();
    ASSERT_GT(count, 0u);
    e->play();
    run(*e, 1);
    EXPECT_GE(e->emitter().getParticleCount(), count);
}

TEST_F(EmitterTest, NothingMovesOrIsEmittedDuringTheStartWait) {
    auto e = place(50, 160, 240);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(60);
    e->setStartWait(1.f);
    e->setEmitterTime(0);
    e->play();
    // 59 steps add up to about 0.98 s, just short of the 1 s wait. The five steps that follow
    // bring the total to about 1.07 s, so the wait ends among them.
    run(*e, 59);  // the first step is 1/60, then 1/60 each
    EXPECT_EQ(e->emitter().getParticleCount(), 0u);
    run(*e, 5);
    EXPECT_GT(e->emitter().getParticleCount(), 0u);
}

// The table pairs a shape setter with a test of the resulting position. The lambdas capture
// nothing, so they convert to plain function pointers. The line extends half its length, 50, to
// either side of the emitter, whereas the box takes half extents: a particle may lie up to 5 from
// the centre in x and 3 in y. Equal circle radii leave only the rim.
TEST_F(EmitterTest, ShapesPlaceParticles) {
    struct Case {
        const char* name;
        void (*shape)(ParticleEmitter&);
        bool (*placed)(const Point&);
    } cases[] = {
        {"line of 100 at 90 degrees",
         [](ParticleEmitter& e) { e.setPositionLineRange(100, 0, 90); },
         [](const Point& p) { return std::fabs(p.x) < 1e-4f && std::fabs(p.y) <= 50.f; }},
        {"circle of radius 10", [](ParticleEmitter& e) { e.setPositionCircleRange(10, 10); },
         [](const Point& p) { return std::fabs(std::hypot(p.x, p.y) - 10.f) < 1e-3f; }},
        {"box of 5 × 3", [](ParticleEmitter& e) { e.setPositionBoxRange(Point(5, 3)); },
         [](const Point& p) { return std::fabs(p.x) <= 5.f && std::fabs(p.y) <= 3.f; }},
    };
    for (const Case& c : cases) {
        auto e = place(100, 160, 240);
        c.shape(*e);
        e->setParticleLifeTime(5, 5);
        // 6000 births a second make 100 in one step of 1/60 s, enough to fill the capacity, so the
        // single step below gives each case a large sample.
        e->setParticleRate(6000);
        e->setFollowMode(false);
        e->play();
        run(*e, 1);  // born this frame; speed 0: where they were placed
        ParticleEmitter::Emitter& em = e->emitter();
        ASSERT_GT(em.getParticleCount(), 50u) << c.name;
        for (unsigned i = 0; i < em.getParticleCount(); ++i) {
            EXPECT_TRUE(c.placed(em.particles()[i].position))
                << c.name << " " << em.particles()[i].position.x << ","
                << em.particles()[i].position.y;
        }
    }
}

TEST_F(EmitterTest, WithoutForcesAParticleMovesStraightAtItsSpeed) {
    auto e = place(1, 160, 240);
    e->setParticleLifeTime(5, 5);
    // At this rate a single step asks for about 16 births, so the one slot is filled at once and
    // particles()[0] is the same particle throughout: its life of 5 s outlasts the 121 steps of
    // the test.
    e->setParticleRate(1000);
    e->setSpeed(30, 30);
    e->setAngle(0, 0);
    e->setFollowMode(false);
    e->play();
    run(*e, 1);
    const Point start = e->emitter().particles()[0].position;
    // 60 steps of 1/60 s make one second, so the distance in x equals the speed, 30, and at angle
    // 0 nothing is added in y.
    run(*e, 60);
    const Point end = e->emitter().particles()[0].position;
    EXPECT_NEAR(end.x - start.x, 30.f, 1e-2f);
    EXPECT_NEAR(end.y - start.y, 0.f, 1e-4f);
    // With drag the same particle slows down.
    e->setDragCoeff(2.f);
    // This span is again one second, so the distances compare directly. Smooth decay at a rate of
    // 2 would cover 30 × (1 − e^-2) / 2, about 13 units, which is below the bound of 18. The
    // second bound makes sure that drag does not stop the particle dead or turn it back.
    run(*e, 60);
    const Point dragged = e->emitter().particles()[0].position;
    EXPECT_LT(dragged.x - end.x, 30.f * 0.6f);
    EXPECT_GT(dragged.x - end.x, 0.f);
}

// An invisible particle keeps its slot in the pool and still counts as alive. Only its quad
// changes: the corners move to -100, checked here on two opposite corners, so that it covers no
// pixels.
TEST_F(EmitterTest, AParticleOfAlphaZeroCollapsesItsQuad) {
    auto e = place(1, 160, 240);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(1000);
    e->setColorAlpha(0);
    e->play();
    run(*e, 2);
    ASSERT_EQ(e->emitter().getParticleCount(), 1u);
    const ParticleQuad& q = e->emitter().quads()[0];
    EXPECT_FLOAT_EQ(q.tl.x, -100.f);
    EXPECT_FLOAT_EQ(q.br.y, -100.f);
    EXPECT_EQ(q.tl.color.a, 0);
}

TEST_F(EmitterTest, KeepAspectFollowsTheBaseRect) {
    addTexture("wide.png", 20, [](int, int, uint8_t* px) { px[0] = px[3] = 255; });
    auto e = place(1, 160, 240);
    // A 20 × 10 frame of the 20 × 20 texture.
    e->setTexture("wide.png", stage::Rect(0, 0, 1, 0.5f), false);
    e->setRandomSize(Point(8, 8), Point(8, 8));
    // Equal size bounds leave nothing to chance, so the width is 8. The height then follows the
    // frame and not the requested 8: 8 × 10 / 20 = 4.
    e->setSizeAspectRatio(true);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(1000);
    e->play();
    run(*e, 2);
    const ParticleParameter& c = e->emitter().customParameters()[0];
    EXPECT_FLOAT_EQ(c.size.x, 8.f);
    EXPECT_FLOAT_EQ(c.size.y, 4.f);
}

// The particle has no speed of its own, so whatever distance it covers between two steps comes
// from the attractor. The sign of the radius is dropped, which gives a reach of 50: an offset of
// 60 lies outside and 40 inside.
TEST_F(EmitterTest, AttractorRangeAndCapture) {
    ParticleAttractor attractor;
    attractor.setRadius(-50);  // absolute
    attractor.setStrength(1);
    attractor.setFalloffType(0);
    // The attractor hangs under the same root as the emitters, so its position and theirs are
    // given in one space.
    root_.addChild(&attractor.engineNode, 0);
    const struct {
        float offset;  // of the attractor from the particle, in x
        bool moved;
        bool captured;
    } cases[] = {
        {60.f, false, false},  // out of range
        {40.f, true, false},   // 0.3 × 1 × 1800 × 1/60: 9 units a frame
        {5.f, true, true},     // 9 would overshoot 5: captured on the attractor
    };
    for (const auto& c : cases) {
        auto e = place(1, 100, 240);
        e->setParticleLifeTime(5, 5);
        e->setParticleRate(1000);
        e->setFollowMode(false);
        attractor.engineNode.setPosition(100 + c.offset, 240);
        attractor.addSourceEmitter(e.get());
        e->play();
        // The first step only gives birth to the particle. Its position is noted afterwards, so
        // that the second step shows exactly one frame of attraction.
        run(*e, 1);
        const Point before = e->emitter().particles()[0].position;
        run(*e, 1);
        const Point after = e->emitter().particles()[0].position;
        const float moved = distance(before, after);
        // For the captured case no distance is checked, only the flag below, since the pull is cut
        // short at the attractor.
        if (!c.moved) {
            EXPECT_LT(moved, 1e-4f) << c.offset;
        } else if (!c.captured) {
            EXPECT_NEAR(moved, 9.f, 1e-2f) << c.offset;
        }
        EXPECT_EQ(e->emitter().customParameters()[0].captured, c.captured) << c.offset;
        // The attractor outlives the emitter of each case, which is destroyed at the end of the
        // loop body, so the link is undone from both sides before the next case starts.
        attractor.removeSourceEmitter(e.get());
        e->emitter().setAttractor(nullptr);
    }
    // The attractor is a local and is gone before TearDown empties root_, so it has to leave the
    // tree here.
    root_.removeChild(&attractor.engineNode);
}

// A scale of zero has no inverse, so the attractor's position cannot be carried into the emitter's
// space. Dividing by the zero determinant would put infinities or NaN into the particle's
// position, and these would stay there in the steps that follow.
TEST_F(EmitterTest, AttractionThroughASingularTransformIsSkipped) {
    ParticleAttractor attractor;
    root_.addChild(&attractor.engineNode, 0);
    auto e = place(1, 100, 240);
    e->engineNode.setScale(0.f);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(1000);
    e->setFollowMode(true);
    attractor.addSourceEmitter(e.get());
    e->play();
    run(*e, 3);
    const Point p = e->emitter().particles()[0].position;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    root_.removeChild(&attractor.engineNode);
}

// Setting a name does not search by itself here: the attractor is checked after a step, which
// finds it through FakeParent::findAttractor().
TEST_F(EmitterTest, AnAttractorNameResolvesThroughTheParent) {
    ParticleAttractor attractor;
    parent_.attractors["pull"] = &attractor;
    auto e = place(1, 100, 240);
    e->setAttractorName("pull");
    e->play();
    run(*e, 1);
    EXPECT_EQ(e->emitter().attractor(), &attractor);
    e->setAttractorName("pull");  // the same name: stays attached
    EXPECT_EQ(e->emitter().attractor(), &attractor);
    // The parent knows no such name and returns null. The next step then drops the old attractor
    // and empties the stored name as well.
    e->setAttractorName("nothing");
    run(*e, 1);
    EXPECT_EQ(e->emitter().attractor(), nullptr);
    EXPECT_TRUE(e->emitter().attractorName.empty());
}

// A life of 0.2 s is 12 steps, so particles already die during the first 30 steps, yet deaths
// while the emitter is running must not be reported. After stop(), 30 steps outlast every
// remaining particle and the callback comes once. The last run shows that an empty, stopped
// emitter does not report again.
TEST_F(EmitterTest, TheLastDeathAfterStopDisappearsOnce) {
    auto e = place(20, 160, 240);
    e->setParticleLifeTime(0.2f, 0.2f);
    e->setParticleRate(50);
    e->setEmitterTime(0);
    e->play();
    run(*e, 30);
    EXPECT_EQ(parent_.disappeared, 0);
    e->stop();
    run(*e, 30);
    EXPECT_EQ(e->emitter().getParticleCount(), 0u);
    EXPECT_EQ(parent_.disappeared, 1);
    run(*e, 30);
    EXPECT_EQ(parent_.disappeared, 1);
}

TEST_F(EmitterTest, BadInputStaysBounded) {
    platform::logCaptureStart();
    auto e = place(10, 160, 240);
    // Every pass uses a new key time, so no key merely replaces another, and 300 of them run past
    // the limit. Surplus keys are dropped with a log line that names the setter.
    for (int i = 0; i < 300; ++i) {
        e->setColorAlpha(float(i) / 300.f, 1.f);
        e->setRandomSize(float(i) / 300.f, Point(4, 4), Point(8, 8));
    }
    EXPECT_EQ(e->emitter().alphaKeys.size(), ParticleEmitter::kMaxKeys);
    EXPECT_EQ(e->emitter().sizeKeys.size(), ParticleEmitter::kMaxKeys);
    const auto lines = platform::logCaptureStop();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const platform::LogLine& l) {
        return l.text.find("particles::ParticleEmitter::setColorAlpha()") != std::string::npos;
    }));
    // Oscillations with zero frequencies or amplitudes, missing textures, huge capacities.
    e->setOscillationEnabled(true);
    // A zero frequency or amplitude easily ends up as a divisor, and one NaN would spread from the
    // oscillation into position and rotation. The loop at the end looks for that.
    e->setOscillationPosition({Point(5, 5), Point(5, 5)}, {Point(-5, -5), Point(-5, -5)},
                              Point(0, 0), Point(0, 0), {true, true}, {true, true}, true);
    e->setOscillationScale({Point(0, 0), Point(0, 0)}, {Point(0, 0), Point(0, 0)}, Point(1e-30f, 0),
                           Point(1e30f, 0), {true, true}, {true, true}, true);
    e->setOscillationRotation(Point(0, 90), Point(0, 90), 1e9f, 1e9f, false, false, true);
    e->setTexture("missing.png", stage::Rect(0, 0, 1, 1), false);
    e->setTextureRandom("missing.png", stage::Rect(0, 0, 1, 1), false);
    e->setParticleTotalSize(1e12);
    e->setParticleLifeTime(1, 1);
    e->setParticleRate(1e12f);
    e->play();
    // Ten steps last 0.17 s, less than the life of 1 s, so nothing dies and the count stays at the
    // limit once the huge rate has filled the pool.
    run(*e, 10);
    EXPECT_EQ(e->emitter().getParticleCount(), ParticleSystem::kMaxParticles);
    // A stride of 997 samples the whole length of the pool without checking each particle.
    for (unsigned i = 0; i < e->emitter().getParticleCount(); i += 997) {
        const ParticleRecord& p = e->emitter().particles()[i];
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.rotation)) << i;
    }
}

// Shared by the two golden tests below, so a change here alters both images. Equal bounds fix the
// colour at each key: red at birth, yellow at half the life, blue at the end. Size starts at
// random between 10 and 16 and always ends at 30. Alpha falls slowly to 0.8 at 70% of the life,
// then quickly to 0.
void configureBox(ParticleEmitter& e) {
    e.setPositionBoxRange(Point(60, 10));
    e.setParticleLifeTime(1.5f, 2.f);
    // 40 births a second with at most 2 s of life keep about 80 particles alive, so the capacity
    // of 200 never holds back a birth.
    e.setParticleRate(40);
    e.setSpeed(60, 120);
    e.setAngle(90, 30);
    e.setEmitterTime(0);
    e.setRandomSize(0.f, Point(10, 10), Point(16, 16));
    e.setRandomSize(1.f, Point(30, 30), Point(30, 30));
    e.setRandomColor(0.f, Color{1, 0.2f, 0.1f}, Color{1, 0.2f, 0.1f});
    e.setRandomColor(0.5f, Color{1, 1, 0}, Color{1, 1, 0});
    e.setRandomColor(1.f, Color{0.1f, 0.3f, 1}, Color{0.1f, 0.3f, 1});
    e.setColorAlpha(0.f, 1.f);
    e.setColorAlpha(0.7f, 0.8f);
    e.setColorAlpha(1.f, 0.f);
}

TEST_F(EmitterTest, BoxWithColourAndAlphaKeysGolden) {
    auto e = place(200, 160, 360);
    configureBox(*e);
    e->play();
    // After 1.5 s the oldest particles have reached the shortest life, so the frame shows nearly
    // all ages and with them the whole range of the keys.
    run(*e, 90);
    EXPECT_TRUE(moxtest::matchesGolden(render(), moxtest::goldenPath("particles", "box_keys.png"),
                                       {2, 0, 255.0}));
}

TEST_F(EmitterTest, AdditiveGolden) {
    auto e = place(200, 160, 240);
    configureBox(*e);
    e->setBlendMode(1);
    e->play();
    // One second is shorter than the shortest life of 1.5 s: about 40 particles are alive, none
    // has died, and they overlap enough for the blending to show.
    run(*e, 60);
    EXPECT_TRUE(moxtest::matchesGolden(render(), moxtest::goldenPath("particles", "additive.png"),
                                       {2, 0, 255.0}));
}

TEST_F(EmitterTest, CircleWithAttractorGolden) {
    // Declared before the emitter so that it is destroyed after it, because the emitter keeps a
    // pointer to its attractor.
    ParticleAttractor attractor;
    attractor.setStrength(3);
    attractor.setFalloffType(1);
    attractor.engineNode.setPosition(240, 120);
    root_.addChild(&attractor.engineNode, 0);
    auto e = place(200, 120, 300);
    e->setPositionCircleRange(40, 60);
    e->setParticleLifeTime(2, 2);
    e->setParticleRate(60);
    e->setEmitterTime(0);
    e->setRandomSize(Point(12, 12), Point(12, 12));
    e->setRandomColor(Color{0.3f, 1, 0.4f}, Color{0.3f, 1, 0.4f});
    e->setColorAlpha(1);
    e->setFollowMode(false);
    attractor.addSourceEmitter(e.get());
    e->play();
    // 100 steps are about 1.67 s, within the fixed life of 2 s, so the picture holds every
    // particle born so far, about 100 of them.
    run(*e, 100);
    EXPECT_TRUE(moxtest::matchesGolden(
        render(), moxtest::goldenPath("particles", "circle_attractor.png"), {2, 0, 255.0}));
    root_.removeChild(&attractor.engineNode);
}

TEST_F(EmitterTest, StreaksGolden) {
    auto e = place(20, 160, 120);
    e->setParticleLifeTime(1.5f, 1.5f);
    e->setParticleRate(6);
    e->setSpeed(150, 150);
    e->setAngle(90, 50);
    e->setForce(Point(0, -120));
    e->setEmitterTime(0);
    e->setRandomSize(Point(10, 10), Point(10, 10));
    e->setColorAlpha(1);
    e->setRandomColor(Color{1, 1, 1}, Color{1, 1, 1});
    MotionStreakProperty streak;
    streak.fade = 0.6f;
    streak.minSeg = 2;
    streak.stroke = 8;
    streak.color1 = {255, 200, 0, 255};
    streak.color2 = {255, 0, 80, 0};
    streak.texture = stage::TextureCache::shared().textureForKey("white.png");
    e->initMotionStreak(streak);
    MotionStreakProperty second = streak;
    second.stroke = 40;
    // The first property wins: the stroke stays 8 and does not become 40.
    e->initMotionStreak(second);  // no effect
    EXPECT_FLOAT_EQ(e->emitter().streakProperty->stroke, 8.f);
    e->play();
    run(*e, 80);
    ASSERT_NE(e->emitter().streakContainer(), nullptr);
    // Each live particle owns one streak node in the container. After 80 steps at 6 births a
    // second about 8 are alive, as none has reached 1.5 s yet.
    EXPECT_EQ(e->emitter().streakContainer()->childCount(), e->emitter().getParticleCount());
    EXPECT_TRUE(moxtest::matchesGolden(render(), moxtest::goldenPath("particles", "streaks.png"),
                                       {2, 0, 255.0}));
}

TEST_F(EmitterTest, SpriteParticlesGolden) {
    // The resource root belongs to a process-wide object, so it is saved here and put back at the
    // end for the tests that follow.
    const std::string savedRoot = stage::FileUtils::instance().resourceRoot();
    stage::FileUtils::instance().setResourceRoot(MOX_SOURCE_DIR "/tests/sprite_animation/fixtures");
    {
        // The inner block destroys the emitter and its sprites while the root still points at the
        // fixtures.
        auto e = place(8, 160, 240);
        e->setSprite("anim/charge.json", "__", BlendMode::Alpha);
        EXPECT_GT(e->emitter().baseRect.size.width, 0.f) << "the action's size";
        e->setParticleLifeTime(3, 3);
        e->setParticleRate(3);
        e->setSpeed(60, 60);
        e->setAngle(90, 60);
        e->setEmitterTime(0);
        e->setRandomSize(Point(48, 48), Point(48, 48));
        e->setColorAlpha(1);
        e->setRandomColor(Color{1, 1, 1}, Color{1, 1, 1});
        e->setFollowMode(false);
        e->play();
        // Two seconds at 3 births a second give about 6 particles, under the capacity of 8 and
        // within the life of 3 s.
        run(*e, 120);
        ParticleEmitter::Emitter& em = e->emitter();
        ASSERT_GT(em.getParticleCount(), 2u);
        for (unsigned i = 0; i < em.getParticleCount(); ++i) {
            ASSERT_NE(em.customParameters()[i].sprite, nullptr) << i;
        }
        EXPECT_TRUE(moxtest::matchesGolden(
            render(), moxtest::goldenPath("particles", "sprite_particles.png"), {2, 0, 255.0}));
        // Stopping lets the sprites die with their particles.
        e->stop();
        // 240 steps are 4 s, longer than the 3 s that even the youngest particle has left when the
        // emitter stops.
        run(*e, 240);
        EXPECT_EQ(em.getParticleCount(), 0u);
    }
    stage::FileUtils::instance().setResourceRoot(savedRoot);
}

// The first render is the control: on screen the emitter costs one draw call. The design space
// runs from 0 to 320 in x, so -200 and 700 lie far beyond either edge for particles 10 units wide,
// and both sides are tried.
TEST_F(EmitterTest, AnEmitterOffScreenToTheSideIssuesNoDrawCall) {
    auto e = place(50, 160, 240);
    e->setParticleLifeTime(2, 2);
    e->setParticleRate(60);
    e->setRandomSize(Point(10, 10), Point(10, 10));
    e->setColorAlpha(1);
    e->setEmitterTime(0);
    e->setFollowMode(false);  // grouped: the particles go with the emitter
    e->play();
    run(*e, 10);
    unsigned calls = 0;
    render(&calls);
    EXPECT_EQ(calls, 1u);
    e->engineNode.setPosition(-200, 240);
    run(*e, 1);
    render(&calls);
    EXPECT_EQ(calls, 0u);
    e->engineNode.setPosition(700, 240);
    run(*e, 1);
    render(&calls);
    EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace GL2::test
