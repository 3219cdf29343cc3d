// The quad particle system: indices, texture coordinates, blending, reset, capacity limits
// and the GL buffers after a context loss.
#include <limits>

#include "engine/notification_center.h"
#include "particles/emitter.h"
#include "particles/particle_system_quad.h"
#include "tests/particles/particle_fixture.h"

namespace GL2::test {
namespace {

using SystemTest = ParticleGlTest;

// The two triangles of a quad share the edge between vertices 1 and 2. The second quad repeats the
// pattern with 4 added to each index.
TEST_F(SystemTest, IndicesFormTwoTrianglesPerQuad) {
    ParticleSystemQuad system;
    ASSERT_TRUE(system.initWithTotalParticles(2, false));
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5};
    EXPECT_EQ(system.indices(), expected);
}

TEST_F(SystemTest, TextureCoordinatesOfAFrame) {
    platform::RgbaImage image;
    image.width = 128;
    image.height = 64;
    image.pixels.assign(128 * 64 * 4, 255);
    stage::Texture* sheet = stage::TextureCache::shared().addImage(image, "sheet128.png");
    ParticleSystemQuad system;
    ASSERT_TRUE(system.initWithTotalParticles(3, false));
    // The rectangle is in pixels: u runs from 32/128 = 0.25 to 64/128 = 0.5 and v from 0 at the
    // top to 32/64 = 0.5 at the bottom. All three quads must get it, not only those with a live
    // particle.
    system.setTextureWithRect(sheet, stage::Rect(32, 0, 32, 32));
    for (int i = 0; i < 3; ++i) {
        const ParticleQuad& q = system.quads()[i];
        EXPECT_FLOAT_EQ(q.bl.u, 0.25f);
        EXPECT_FLOAT_EQ(q.br.u, 0.5f);
        EXPECT_FLOAT_EQ(q.tl.v, 0.f);
        EXPECT_FLOAT_EQ(q.bl.v, 0.5f);
        EXPECT_FLOAT_EQ(q.br.v, 0.5f);
    }
    // For a rotated frame the corners trade places: the bottom left now takes the coordinates that
    // the top left had, and the top right those of the bottom right.
    system.setTextureWithRect(sheet, stage::Rect(32, 0, 32, 32), true);
    const ParticleQuad& r = system.quads()[0];
    EXPECT_FLOAT_EQ(r.bl.u, 0.25f);
    EXPECT_FLOAT_EQ(r.bl.v, 0.f);
    EXPECT_FLOAT_EQ(r.tr.u, 0.5f);
    EXPECT_FLOAT_EQ(r.tr.v, 0.5f);
}

// Additive blending is set before there is a texture. Once it is switched off, the function
// follows the texture, and updateBlendFunc() also makes opacity scale the colour channels, as
// premultiplied pixels need.
TEST_F(SystemTest, BlendFollowsTheTexture) {
    ParticleSystemQuad system;
    ASSERT_TRUE(system.initWithTotalParticles(1, false));
    system.setBlendAdditive(true);
    EXPECT_EQ(system.getBlendFunc(), (stage::BlendFunc{GL_SRC_ALPHA, GL_ONE}));
    system.setTexture(stage::TextureCache::shared().textureForKey("dot.png"));
    system.setBlendAdditive(false);
    // Engine textures are premultiplied.
    EXPECT_EQ(system.getBlendFunc(), stage::BlendFunc::alphaPremultiplied());
    system.updateBlendFunc();
    EXPECT_TRUE(system.opacityModifyRGB);
}

// The request is a double so that absurd values arrive intact. NaN fails every comparison and
// converting it to an integer is undefined, so it has to be caught and becomes 0. Fractions are
// cut off: 2.7 gives 2.
TEST_F(SystemTest, CapacitiesAreClamped) {
    const struct {
        double requested;
        unsigned expected;
    } cases[] = {
        {1e12, ParticleSystem::kMaxParticles},
        {-5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), ParticleSystem::kMaxParticles},
        {2.7, 2},
        {20000, ParticleSystem::kMaxParticles},
        {100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParticleSystem::clampCapacity(c.requested), c.expected) << c.requested;
        ParticleEmitter emitter(10);
        emitter.setParticleTotalSize(c.requested);
        EXPECT_EQ(emitter.emitter().totalParticles(), c.expected) << c.requested;
        EXPECT_LE(emitter.emitter().allocatedParticles(), ParticleSystem::kMaxParticles);
    }
}

// The limit and the allocation are separate numbers. Lowering the limit from 50 to 10 leaves the
// memory for 50 in place.
TEST_F(SystemTest, LoweringTheLimitKeepsTheAllocation) {
    ParticleEmitter emitter(50);
    emitter.setParticleTotalSize(10);
    EXPECT_EQ(emitter.emitter().totalParticles(), 10u);
    EXPECT_EQ(emitter.emitter().allocatedParticles(), 50u);
}

TEST_F(SystemTest, PoolGrowsInStepsOfTenUpToTheLimit) {
    auto e = place(5, 160, 240);
    e->setParticleTotalSize(5);          // limit 5, capacity 5
    e->emitter().setTotalParticles(12);  // capacity 12
    ParticleEmitter::Emitter& em = e->emitter();
    EXPECT_EQ(em.allocatedParticles(), 12u);
    e->setParticleLifeTime(10, 10);
    e->setParticleRate(1000);
    e->setEmitterTime(0);
    e->play();
    // Five steps at 1000 births a second ask for about 83 particles, but the count stops at the
    // limit of 12. The index list has to grow with the pool, 12 × 6 = 72 entries, or the added
    // quads could not be drawn.
    run(*e, 5);
    EXPECT_EQ(em.getParticleCount(), 12u);
    EXPECT_EQ(em.indices().size(), size_t(em.allocatedParticles()) * 6);
}

TEST_F(SystemTest, ResetKillsEveryParticleInTheNextUpdate) {
    auto e = place(20, 160, 240);
    e->setParticleLifeTime(5, 5);
    e->setParticleRate(100);
    // Emission ends after 0.05 s, about 3 steps, while the particles live for 5 s. Those alive
    // after 10 steps would stay for a long time without the reset.
    e->setEmitterTime(0.05f);
    e->play();
    run(*e, 10);
    ASSERT_GT(e->emitter().getParticleCount(), 0u);
    e->emitter().resetSystem();
    // Stopping after the reset prevents births in the very step that clears the old particles, so
    // the count can reach 0.
    e->stop();
    run(*e, 1);
    EXPECT_EQ(e->emitter().getParticleCount(), 0u);
}

TEST_F(SystemTest, BuffersReturnAfterAContextLoss) {
    auto e = place(40, 160, 240);
    e->setParticleLifeTime(2, 2);
    e->setParticleRate(200);
    e->setSpeed(40, 80);
    e->setAngle(90, 180);
    e->setRandomSize(stage::Point(20, 20), stage::Point(20, 20));
    e->setColorAlpha(1);
    e->setRandomColor(Color{1, 0.5f, 0.2f}, Color{1, 0.5f, 0.2f});
    e->setEmitterTime(0);
    e->play();
    // Half a second at 200 births a second asks for 100 particles, so the pool of 40 is full when
    // the first picture is taken.
    run(*e, 30);
    const platform::RgbaImage before = render();
    // A new context in all but name: the GL objects are recreated from their sources.
    glContext()->makeCurrent();
    // The renderer recovers first, and then the foreground event tells the particle system to
    // build its buffers anew.
    stage::Renderer::shared().recoverFromContextLoss();
    stage::NotificationCenter::instance().post(stage::kEventComeToForeground);
    ASSERT_NE(e->emitter().vertexBuffer(), 0u);
    // Zero frames take no step, so the particles stay exactly as they were in the first picture
    // and only postStep() runs on them.
    run(*e, 0);
    e->emitter().postStep();
    unsigned calls = 0;
    const platform::RgbaImage after = render(&calls);
    EXPECT_EQ(calls, 1u);
    EXPECT_TRUE(moxtest::matchesGolden(
        after, moxtest::goldenPath("particles", "after_context_loss.png"), {2, 0, 255.0}));
    // Comparing with the picture from before the loss ties the result to this very run, with a
    // stricter tolerance than the golden image gets.
    EXPECT_TRUE(moxtest::compareImages(after, before, {0, 0, 255.0}).matches);
}

}  // namespace
}  // namespace GL2::test
