// Particle and attractor nodes of a layer: the builder node and its emitters come from the
// particle file, the attractor name resolves in the layer, the end of the effect reaches the
// layer's controller as "action_particle_disappear" once, and the project's release gives the
// particle file back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "particles/emitter.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"
#include "platform/gl_context.h"
#include "render/tnode.h"

namespace AnimationBuilder {
namespace {

namespace fs = std::filesystem;
using ParticleBuilder::ParticleBuilderManager;
using ParticleBuilder::ParticleBuilderNode;

// The context is created on the first call and kept in a function static, so later calls return
// the same one. A failed creation is kept too: each call then returns null and the fixture skips
// its tests.
platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(32, 32);
    return context.get();
}

// Keeps the action names in the order they arrive, repeats included, so a test can count how often
// one was reported.
struct RecordingController : AnimationBuilderController {
    std::vector<std::string> actions;
    void action_custom(ActionParameterBase& parameter) override {
        actions.push_back(parameter.GetActionName());
    }
};

// The particle node names its attractor by node name, "pull", and its file with a leading slash;
// SetUp writes that file as fx/burst.json under the resource root.
constexpr const char* kProject = R"({
  "ver": 1.0,
  "tree": [
    {"name": "pull", "type": "attractor",
     "attrs": {"attractor": {"radius": 500, "strength": 1, "falloutType": "linear"}}},
    {"name": "fx", "type": "particle",
     "attrs": {"particle": {"file": "/fx/burst.json", "attractor": "pull"}}}
  ]
})";

// A short burst: 0.1 s of emission, particles living 0.1 s.
constexpr const char* kBurst = R"({
  "meta": {"ver": 0.06}, "fps": 60,
  "tree": [{"type": "emitter", "name": "burst",
            "attrs": {"emitter_maxParticles": 10, "emitter_lifetimeMin": 0.1,
                      "emitter_lifetimeMax": 0.1, "emitter_rate": 60, "time": 6}}]
})";

class ParticleKindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        // The folder has a fixed name and is not emptied first; burst.json is simply overwritten
        // on each run.
        dir_ = fs::path(MOX_TEST_OUTPUT_DIR) / "particle_kind";
        fs::create_directories(dir_ / "fx");
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before a layer reads it.
        std::ofstream(dir_ / "fx" / "burst.json") << kBurst;
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp. savedRoot_ was not filled in then, so
        // restoring it would replace the real resource root.
        if (IsSkipped()) {
            return;
        }
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
    }
    fs::path dir_;
    std::string savedRoot_;
    // Declared before world_, which is constructed from it: members are built in this order and
    // destroyed in reverse.
    stage::Node worldNode_;
    GL2::TNode<stage::Node&> world_{worldNode_};
    RecordingController controller_;
};

TEST_F(ParticleKindTest, TheEffectPlaysAttractsAndReportsItsEnd) {
    // The count is static, shared by the whole process, so the test compares against this baseline
    // instead of assuming zero.
    const int filesBefore = ParticleBuilderManager::getParsedParticleJsonMapCount();
    auto root = std::make_unique<AnimationBuilderNodeRoot>(&controller_, &world_, "fx.json");
    ASSERT_TRUE(root->setJsonData(std::string(kProject)));
    AnimationBuilderNode* fx = root->find("fx");
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->isKind(AnimationBuilderNode::kParticle));
    auto* builder = dynamic_cast<ParticleBuilderNode*>(fx->getRenderNode());
    ASSERT_NE(builder, nullptr);
    // Must be an ASSERT, because emitters()[0] is indexed below.
    ASSERT_EQ(builder->emitters().size(), 1u);
    auto* attractor = dynamic_cast<GL2::ParticleAttractor*>(root->find("pull")->getRenderNode());
    ASSERT_NE(attractor, nullptr);
    EXPECT_FLOAT_EQ(attractor->getRadius(), 500.f);
    EXPECT_EQ(attractor->getFalloffType(), 1);
    EXPECT_EQ(ParticleBuilderManager::getParsedParticleJsonMapCount(), filesBefore + 1);

    GL2::ParticleEmitter::Emitter& emitter = builder->emitters()[0]->emitter();
    builder->Play();
    // The emitter is stepped directly, without the layer's update. Sixty steps make 1 s, while 0.1
    // s of emission plus 0.1 s of life ends after about 0.2 s, or 12 steps. The remaining steps
    // would expose a second end report.
    for (int i = 0; i < 60; ++i) {
        emitter.update(1.f / 60.f);
    }
    EXPECT_EQ(emitter.attractor(), attractor) << "the name resolves in the layer";
    EXPECT_EQ(emitter.getParticleCount(), 0u);
    // Other reports (the layer's creation) reach the controller too; the end comes once.
    EXPECT_EQ(std::count(controller_.actions.begin(), controller_.actions.end(),
                         "action_particle_disappear"),
              1);

    // Destroys the layer with its nodes, so fx, builder, attractor and emitter must not be used
    // after this.
    root.reset();
    EXPECT_EQ(ParticleBuilderManager::getParsedParticleJsonMapCount(), filesBefore);
}

}  // namespace
}  // namespace AnimationBuilder
