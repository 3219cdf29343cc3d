// Particle files through the builder: versions and units, negated angles and forces, doubled
// sizes, raised colours, trees and groups, streak colours, bounded capacities, pattern
// re-texturing, the disappear report, the counted file cache and unusable files.
#include <json/value.h>

#include "animation/file_cache.h"
#include "engine/file_utils.h"
#include "particles/emitter.h"
#include "particles/particle_builder.h"
#include "platform/log.h"
#include "render/motion_streak.h"
#include "tests/particles/particle_fixture.h"

namespace GL2::test {
namespace {

using AnimationBuilder::ParticleBuilder::ParticleBuilderManager;
using AnimationBuilder::ParticleBuilder::ParticleBuilderNode;

// Builds particle effects from JSON files or text through ParticleBuilderManager and checks the
// emitters that the resulting nodes hold. The fixture points the shared resource root at the test
// fixtures and puts the old root back afterwards; load() hands each node to the test, which owns
// it and with it the emitters it refers to. Some tests only read the settings straight after the
// build. Others call Play() and then update the emitters by hand in steps of 1/60 s, since no
// frame loop runs here.
class BuilderTest : public ParticleGlTest {
  protected:
    void SetUp() override {
        ParticleGlTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be tested
        // here before going on.
        if (IsSkipped()) {
            return;
        }
        // The root belongs to a singleton shared with other tests, so the old value is saved
        // before it is replaced.
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(MOX_SOURCE_DIR "/tests/particles/fixtures");
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skipped SetUp. In that case savedRoot_ was never
        // filled, and restoring it would wipe the real root.
        if (!IsSkipped()) {
            stage::FileUtils::instance().setResourceRoot(savedRoot_);
        }
        ParticleGlTest::TearDown();
    }
    // Takes ownership of the raw pointer that the builder returns. A file that cannot be read
    // gives null, so tests of good files check the result first.
    std::unique_ptr<ParticleBuilderNode> load(const char* file) {
        return std::unique_ptr<ParticleBuilderNode>(
            ParticleBuilderManager::CreateParticleFromJsonFile(file, project_, false));
    }
    // Stays default-constructed, which is JSON null: the effects are built without any project
    // data.
    Json::Value project_;
    std::string savedRoot_;
};

TEST_F(BuilderTest, VersionsSetUnits) {
    // The rows pin what changes with the version: 0.02 runs at 30 frames per second without
    // correctScale, 0.05 and 0.06 at 60 with it. File names come with and without a leading slash,
    // and both forms must load.
    const struct {
        const char* file;
        float version, fps, life, lifeVar, rate, startWait, duration;
        bool correctScale;
        size_t emitters;
    } cases[] = {
        {"/box_v002.json", 0.02f, 30, 1.5f, 0.5f, 20, 0.5f, -1, false, 1},
        {"circle_v005.json", 0.05f, 60, 1.f, 0.f, 20, 0.f, -1, true, 2},  // F = 2
        {"line_v006.json", 0.06f, 60, 2.f, 1.f, 30, 0.5f, 2, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto node = load(c.file);
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->version(), c.version);
        EXPECT_FLOAT_EQ(node->particleFrameRate(), c.fps);
        // An ASSERT, because the next line reads the first emitter.
        ASSERT_EQ(node->emitters().size(), c.emitters);
        ParticleEmitter::Emitter& e = node->emitters()[0]->emitter();
        EXPECT_FLOAT_EQ(e.life, c.life);
        EXPECT_FLOAT_EQ(e.lifeVar, c.lifeVar);
        EXPECT_FLOAT_EQ(e.emissionRate, c.rate);
        EXPECT_FLOAT_EQ(e.startWait, c.startWait);
        EXPECT_FLOAT_EQ(e.duration, c.duration);
        EXPECT_EQ(e.correctScale, c.correctScale);
        EXPECT_FALSE(e.active) << "emitters start stopped";
    }
}

TEST_F(BuilderTest, KeysBecomeEmitterSettings) {
    auto box = load("box_v002.json");
    ASSERT_NE(box, nullptr);
    ParticleEmitter::Emitter& e = box->emitters()[0]->emitter();
    EXPECT_EQ(box->emitters()[0]->getName(), "sparks");
    EXPECT_FLOAT_EQ(e.angle, -90.f);
    EXPECT_FLOAT_EQ(e.gravity.y, -10.f);
    EXPECT_FLOAT_EQ(e.startSpin, 30.f);
    EXPECT_FLOAT_EQ(e.startSpinVar, 0.f);
    EXPECT_FLOAT_EQ(e.randomSizeMin.x, 8.f);
    EXPECT_FLOAT_EQ(e.randomSizeMin.y, 12.f);
    EXPECT_FLOAT_EQ(e.posVar.x, 30.f);
    // "value" [1, 0.5, 0] with "width" [0.5, 1, 0]: the pair (1, 0.5, 0) – (1, 1, 0).
    ASSERT_EQ(e.colorKeys.size(), 2u);
    EXPECT_FLOAT_EQ(e.colorKeys[0].r, 1.f);
    // A colour range is stored as its centre and half its width. Green runs from 0.5 to 1, so the
    // centre is (0.5 + 1) / 2 = 0.75 and the variance (1 - 0.5) / 2 = 0.25. Red has equal ends and
    // stays at 1.
    EXPECT_FLOAT_EQ(e.colorKeys[0].g, 0.75f);
    EXPECT_FLOAT_EQ(e.colorKeys[0].gVar, 0.25f);
    EXPECT_EQ(e.alphaKeys.size(), 3u);
    // GL_ONE, GL_ONE adds the particle's colour to what is already there. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(e.getBlendFunc(), (stage::BlendFunc{GL_ONE, GL_ONE}));
    EXPECT_EQ(e.flags & ParticleEmitter::Emitter::kKeepAspect, 0);

    auto line = load("line_v006.json");
    ParticleEmitter::Emitter& l = line->emitters()[0]->emitter();
    EXPECT_EQ(l.totalParticles(), ParticleSystem::kMaxParticles);  // 1e12 is bounded
    EXPECT_EQ(l.positionMode, ParticleEmitter::Emitter::kLine);
    EXPECT_FLOAT_EQ(l.particleAnchorPoint.y, 1.f);
    EXPECT_FLOAT_EQ(l.startColor.a, 0.5f);
}

TEST_F(BuilderTest, TreesGroupsStreaksAndTextures) {
    auto node = load("circle_v005.json");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->emitters().size(), 2u);
    // The tree is flattened into one list, and the order matters: the checks below and the pattern
    // test take index 0 as the inner ring and 1 as the outer.
    EXPECT_EQ(node->emitters()[0]->getName(), "ring_inner");
    EXPECT_EQ(node->emitters()[1]->getName(), "ring_outer");
    EXPECT_EQ(node->groupName(), "deep");
    ParticleEmitter::Emitter& inner = node->emitters()[0]->emitter();
    EXPECT_EQ(inner.textureKeys.size(), 2u);
    ASSERT_TRUE(inner.streakProperty);
    EXPECT_EQ(inner.streakProperty->color1, (stage::Color4B{255, 128, 0, 255}));
    EXPECT_EQ(inner.streakProperty->color2, (stage::Color4B{44, 255, 0, 0}));
    ParticleEmitter::Emitter& outer = node->emitters()[1]->emitter();
    EXPECT_EQ(outer.totalParticles(), 0u);    // "x" is no count
    EXPECT_EQ(outer.textureKeys.size(), 2u);  // the entry without "image" is skipped
    EXPECT_FLOAT_EQ(outer.textureKeys[0].rect.size.width, 8.f);  // half of the 16-pixel dot
    // The huge fade is bounded and the effect runs.
    node->Play();
    // 120 steps of 1/60 s are two seconds, enough for the inner ring to hold live particles with
    // their streaks.
    for (int i = 0; i < 120; ++i) {
        inner.update(1.f / 60.f);
        outer.update(1.f / 60.f);
    }
    ASSERT_GT(inner.getParticleCount(), 0u);
    const auto* streak = static_cast<const MotionStreak*>(inner.streakContainer()->children()[0]);
    // A streak's point capacity follows from its fade time: 60 points per second plus 2. Reaching
    // exactly the figure for kMaxFadeSeconds proves that the huge fade was cut to the limit.
    EXPECT_EQ(streak->maxPoints(), unsigned(MotionStreak::kMaxFadeSeconds * 60.f) + 2);
}

// Random frames picked from a texture packer's atlas (free-tex-packer's JSON hash beside the
// image): each "packerid" becomes its region in pixels; an entry with its own "uvMin" and
// "uvMax" keeps them; a region the atlas lacks leaves an empty rectangle, and an image without
// an atlas (nor a texture) adds no frame.
TEST_F(BuilderTest, RandomFramesComeFromThePackerAtlas) {
    // Replaces the root chosen in SetUp, because this file is addressed from the tests directory.
    // savedRoot_ is left alone, so TearDown still restores the original.
    stage::FileUtils::instance().setResourceRoot(MOX_SOURCE_DIR "/tests");
    auto node = load("particles/fixtures/randpick_packer.json");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->emitters().size(), 1u);
    ParticleEmitter::Emitter& e = node->emitters()[0]->emitter();
    ASSERT_EQ(e.textureKeys.size(), 4u);
    EXPECT_NE(e.flags & ParticleEmitter::Emitter::kRandomFrame, 0);
    // The third rectangle comes from the entry's own fractions of the 158 × 139 image: it starts
    // at 1/2 of the width (79) and 1/4 of the height (34.75), and is a quarter of each in size.
    // The last one shows that a region missing from the atlas keeps its place in the list.
    const stage::Rect expected[] = {stage::Rect(1, 1, 42, 48), stage::Rect(101, 101, 36, 48),
                                    stage::Rect(79, 34.75f, 39.5f, 34.75f),  // 1/4 of 158 × 139
                                    stage::Rect(0, 0, 0, 0)};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const stage::Rect& r = e.textureKeys[i].rect;
        EXPECT_NEAR(r.origin.x, expected[i].origin.x, 1e-3);
        EXPECT_NEAR(r.origin.y, expected[i].origin.y, 1e-3);
        EXPECT_NEAR(r.size.width, expected[i].size.width, 1e-3);
        EXPECT_NEAR(r.size.height, expected[i].size.height, 1e-3);
        EXPECT_EQ(e.textureKeys[i].time, -1.f);
    }
    // The first frame is the base picture.
    EXPECT_FLOAT_EQ(e.baseRect.size.width, 42.f);
    node->Play();
    // Half a second of updates with the empty rectangle among the frames to pick from: it must not
    // keep the emitter from producing particles.
    for (int i = 0; i < 30; ++i) {
        e.update(1.f / 60.f);
    }
    EXPECT_GT(e.getParticleCount(), 0u);
}

TEST_F(BuilderTest, PatternsChooseTheEmittersToRetexture) {
    // A pattern matches anywhere in the emitter's name: "ring" is found in both ring_inner and
    // ring_outer, "_out" only in the second. A null pattern selects both emitters.
    const struct {
        const char* pattern;
        bool inner, outer;
    } cases[] = {
        {"ring", true, true},   {"inner", true, false}, {"_out", false, true},
        {"outer", false, true}, {"x", false, false},    {nullptr, true, true},
    };
    // Textures are compared by pointer below, so "/white.png" given to setTexture() has to resolve
    // to this same cache entry despite its slash.
    stage::Texture* white = stage::TextureCache::shared().textureForKey("white.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern != nullptr ? c.pattern : "(null)");
        // A fresh node for each row, because an emitter re-textured by an earlier row would still
        // be white.
        auto node = load("circle_v005.json");
        node->setTexture("/white.png", c.pattern);
        // True also for an empty list. The row for "x" expects false from both emitters, which an
        // empty list would fail, so the true rows do not pass merely for lack of textures.
        const auto allWhite = [&](ParticleEmitter* e) {
            for (stage::Texture* t : e->getTextureList()) {
                if (t != white) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_EQ(allWhite(node->emitters()[0]), c.inner);
        EXPECT_EQ(allWhite(node->emitters()[1]), c.outer);
    }
}

TEST_F(BuilderTest, DisappearsOnceAfterTheLastEmitterEmpties) {
    auto node = load("box_v002.json");
    int raised = 0;
    // The first hook is the disappear report; the second is left unset.
    node->setHooks({[&raised] { ++raised; }, nullptr});
    node->Play();
    ParticleEmitter::Emitter& e = node->emitters()[0]->emitter();
    for (int i = 0; i < 120; ++i) {
        e.update(1.f / 60.f);
    }
    ASSERT_GT(e.getParticleCount(), 0u);
    // Stop() ends the emission, but living particles run out their time, so the report can only
    // come during the updates that follow.
    node->Stop();
    // 240 steps are four seconds. The longest life in this file is 1.5 + 0.5 = 2 seconds, so the
    // last particle dies well before the loop ends, and the remaining updates would expose a
    // second report.
    for (int i = 0; i < 240; ++i) {
        e.update(1.f / 60.f);
    }
    EXPECT_EQ(e.getParticleCount(), 0u);
    EXPECT_EQ(raised, 1);
}

TEST_F(BuilderTest, TheFileCacheCountsItsHolders) {
    // The cache is shared by the whole process and may already hold entries, so the test compares
    // with the starting count instead of with zero.
    const int before = ParticleBuilderManager::getParsedParticleJsonMapCount();
    auto a = load("/line_v006.json");
    // The same file without the slash must find the entry made above: one new entry for two nodes,
    // not two.
    auto b = load("line_v006.json");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ParticleBuilderManager::getParsedParticleJsonMapCount(), before + 1);
    // The entry outlives its first holder, because the second node still counts. Only the release
    // of the last one removes it.
    a.reset();
    EXPECT_EQ(ParticleBuilderManager::getParsedParticleJsonMapCount(), before + 1);
    b.reset();
    EXPECT_EQ(ParticleBuilderManager::getParsedParticleJsonMapCount(), before);
}

// Bad values in a particle file: each effect is built and runs for a second with bounded
// capacity, key tables and streaks, finite positions and no crash; dropped keys are logged.
TEST_F(BuilderTest, BadValuesInAFileStayBounded) {
    // 300 keyframes, more than the key table may keep, at 0, 1/300 and so on up to 299/300, so the
    // positions rise and stay below 1.
    std::string manyKeys;
    for (int i = 0; i < 300; ++i) {
        manyKeys += (i ? "," : "") + std::string("{\"key\": ") + std::to_string(i / 300.0) +
                    ", \"value\": 1}";
    }
    const struct {
        const char* name;
        std::string attrs;
        // Expected twice: as the emitter's capacity after the build, and as the number of live
        // particles after one second.
        unsigned capacity;
    } cases[] = {
        {"huge capacity", R"("emitter_maxParticles": 1e12)", ParticleSystem::kMaxParticles},
        {"negative capacity", R"("emitter_maxParticles": -5)", 0},
        {"capacity as text", R"("emitter_maxParticles": "x")", 0},
        {"huge streak fade",
         R"("emitter_maxParticles": 20, "motion_streak_enabled": true, "motion_streak_fade": 1e9,
            "motion_streak_stroke": 4, "ms_image": {"url": "dot.png"})",
         20},
        {"300 alpha keys",
         R"("emitter_maxParticles": 20, "alpha_type": "keyframes",
            "alpha_keyframes": [)" +
             manyKeys + "]",
         20},
        {"zero oscillation frequencies",
         R"("emitter_maxParticles": 20, "oscillation_enabled": true,
            "oscl_position_enabled": true, "oscl_pos_var_minX": [5, 5], "oscl_pos_var_maxX": [9, 9],
            "oscl_scale_enabled": true, "oscl_scale_var_minX": [1, 2],
            "oscl_rotation_enabled": true, "oscl_rotation_var_angle_min": [0, 90])",
         20},
        {"missing textures",
         R"("emitter_maxParticles": 20, "texture_type": "randPick",
            "texture_randPick": [{"image": "/missing.png", "uvMin": [0, 0], "uvMax": [1, 1]}])",
         20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing starts before the build, so that messages logged while the keys are read are
        // included.
        platform::logCaptureStart();
        // The shared attributes make the live count predictable: a rate of 1e9 fills any capacity
        // here at once, and lives of exactly 2 seconds outlast the one-second run, so no particle
        // dies. The text ends in a comma before c.attrs, so a case must supply at least one
        // attribute.
        const std::string text = R"({"meta": {"ver": 0.06}, "type": "emitter", "name": "bad",
            "attrs": {"emitter_rate": 1e9, "emitter_lifetimeMin": 2, "emitter_lifetimeMax": 2,
                      "initVel_speedMin": 50, "initVel_speedMax": 50, )" +
                                 c.attrs + "}}";
        std::unique_ptr<ParticleBuilderNode> node(
            ParticleBuilderManager::CreateParticle(text.c_str(), project_, false));
        ASSERT_EQ(node->emitters().size(), 1u);
        ParticleEmitter::Emitter& e = node->emitters()[0]->emitter();
        EXPECT_EQ(e.totalParticles(), c.capacity);
        EXPECT_LE(e.alphaKeys.size(), ParticleEmitter::kMaxKeys);
        node->Play();
        for (int i = 0; i < 60; ++i) {
            e.update(1.f / 60.f);
        }
        // Equality, not just an upper limit: the emitter has to fill up completely and must not go
        // beyond its capacity.
        EXPECT_EQ(e.getParticleCount(), c.capacity);
        // The stride of 997 samples the largest capacity without visiting every particle. With 20
        // particles only index 0 is looked at, and with a capacity of 0 the loop does not run.
        for (unsigned i = 0; i < e.getParticleCount(); i += 997) {
            EXPECT_TRUE(std::isfinite(e.particles()[i].position.x)) << i;
        }
        // The streak case is recognised by its own attribute text; the other cases ask for no
        // streaks.
        if (c.attrs.find("motion_streak_enabled") != std::string::npos) {
            ASSERT_NE(e.streakContainer(), nullptr);
            ASSERT_FALSE(e.streakContainer()->children().empty());
            const auto* streak =
                static_cast<const MotionStreak*>(e.streakContainer()->children()[0]);
            EXPECT_LE(streak->maxPoints(), unsigned(MotionStreak::kMaxFadeSeconds * 60.f) + 2);
        }
        const auto lines = platform::logCaptureStop();
        // Only the case with 300 keys has to leave this message, which reports the dropped keys.
        if (c.attrs.find("alpha_keyframes") != std::string::npos) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const platform::LogLine& l) {
                return l.text.find("setColorAlpha()") != std::string::npos;
            }));
        }
    }
}

TEST_F(BuilderTest, UnusableFilesAreLogged) {
    platform::logCaptureStart();
    // A missing file and an empty name both give null, whereas content that was read but cannot be
    // used gives a node without emitters, as below.
    EXPECT_EQ(load("missing.json"), nullptr);
    EXPECT_EQ(load(""), nullptr);
    auto bad = load("bad_version.json");
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->emitters().empty());
    auto negative = load("negative.json");
    ASSERT_EQ(negative->emitters().size(), 1u);
    // The emitter is still built, but its capacity and rate end up at zero, so it cannot emit.
    EXPECT_EQ(negative->emitters()[0]->emitter().totalParticles(), 0u);
    EXPECT_FLOAT_EQ(negative->emitters()[0]->emitter().emissionRate, 0.f);
    // Text that does not parse still yields a node, so callers must look at the emitter list and
    // not only for null.
    std::unique_ptr<ParticleBuilderNode> text(
        ParticleBuilderManager::CreateParticle("{not json", project_, false));
    EXPECT_TRUE(text->emitters().empty());
    const auto lines = platform::logCaptureStop();
    // Looks for the fragment in any captured line, so neither the order of the messages nor other
    // log output matters.
    const auto logged = [&](const char* what) {
        return std::any_of(lines.begin(), lines.end(), [&](const platform::LogLine& l) {
            return l.text.find(what) != std::string::npos;
        });
    };
    EXPECT_TRUE(logged("cannot read \"missing.json\""));
    EXPECT_TRUE(logged("version 0 is not usable"));
    EXPECT_TRUE(logged("particle text does not parse"));
}

}  // namespace
}  // namespace GL2::test
