// The node factory's sprite-animation kind and atlas regions through project JSON: the
// sprite-animation node each "sprite" node gets, the project's pre-loads and their reference
// counts, speed and stop queries of the tree, and image nodes showing a "packerid" region of a
// packer-made atlas. Fixtures are copied into a folder per case (ctest runs the cases at once).
#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <memory>
#include <string>

#include "animation/detail/node_cache.h"
#include "animation/file_cache.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/player.h"
#include "engine/file_utils.h"
#include "engine/ref.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "render/sprite_base.h"
#include "render/texture_cache.h"
#include "render/tnode.h"
#include "sprite_animation/sa_sprite.h"
#include "sprite_animation/sprite_action_map.h"
#include "sprite_animation/uv_cache_loader.h"
#include "tests/support/gl_scene.h"
#include "tests/support/test_output.h"

namespace AnimationBuilder {
namespace {

namespace fs = std::filesystem;
using SpriteAnimation::SASprite;

platform::HeadlessGlContext* glContext() {
    return moxtest::glContext(32, 32);
}

constexpr const char* kProject = R"({
  "ver": 1.0,
  "tree": [
    {"name": "walker", "type": "sprite",
     "attrs": {"sprite": {"file": "/anim/multi.json", "action": "blink", "frame": 5},
               "blend": "add", "frame": [40, 50, 0, 0], "alpha": 1, "visible": true}},
    {"name": "twin", "type": "sprite",
     "attrs": {"sprite": {"file": "anim/multi.json", "action": "charge"}}},
    {"name": "idle", "type": "sprite", "attrs": {"sprite": {"file": "anim/multi.json"}}},
    {"name": "later", "type": "sprite", "isCreate": false,
     "attrs": {"sprite": {"file": "/anim/charge.json", "action": "__"}}},
    {"name": "again", "type": "sprite", "isCreate": false,
     "attrs": {"sprite": {"file": "anim/charge.json", "action": "__"}}},
    {"name": "packed", "type": "image",
     "attrs": {"image": {"url": "/battery/battery.png", "packerid": "battery-level-40"},
               "frame": [0, 0, 37, 48]}},
    {"name": "glued", "type": "image",
     "attrs": {"image": {"url": "/glue/arrows.png", "packerid": "go-next.png"},
               "frame": [0, 0, 48, 48]}},
    {"name": "unknown", "type": "image",
     "attrs": {"image": {"url": "/glue/arrows.png", "packerid": "nothing"},
               "frame": [0, 0, 8, 8]}}
  ]
})";

class SpriteKindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        dir_ = moxtest::freshCaseDir("sprite_kind");
        fs::copy(fs::path(MOX_SOURCE_DIR) / "tests/sprite_animation/fixtures", dir_,
                 fs::copy_options::recursive);
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        liveAtStart_ = stage::Texture::liveCount();
        atlasProjectsAtStart_ = SpriteAnimation::UVCacheLoader::getParsedUVCount();

        auto* parsed = new Json::Value();
        ASSERT_TRUE(Json::Reader().parse(kProject, *parsed, false));
        json_ = AnimationBuilderManager::addParsedJson("sprite_kind.json", parsed, "");
        root_ = std::make_unique<AnimationBuilderNodeRoot>(nullptr, &world_, "sprite_kind.json");
        ASSERT_TRUE(root_->setJsonData(json_));
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        root_.reset();
        EXPECT_EQ(SASprite::getCachedFileCount(), 0u) << "files left in the cache";
        EXPECT_EQ(SpriteAnimation::UVCacheLoader::getParsedUVCount(), atlasProjectsAtStart_)
            << "atlases released with the project";
        FileCache::sharedFileCache()->clean();
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
        GL2::TextureCache::cleanTexture();
        EXPECT_EQ(stage::Texture::liveCount(), liveAtStart_) << "textures leaked";
        stage::TextureCache::shared().removeAllTextures();
    }
    AnimationBuilderNode& node(const char* name) {
        AnimationBuilderNode* found = root_->find(name);
        EXPECT_NE(found, nullptr) << name;
        return found != nullptr ? *found : *root_;
    }
    SASprite* spriteOf(const char* name) { return node(name).spriteAnime(); }

    fs::path dir_;
    std::string savedRoot_;
    size_t liveAtStart_ = 0;
    size_t atlasProjectsAtStart_ = 0;
    const Json::Value* json_ = nullptr;
    stage::Node worldNode_;
    GL2::TNode<stage::Node&> world_{worldNode_};
    std::unique_ptr<AnimationBuilderNodeRoot> root_;
};

TEST_F(SpriteKindTest, SpriteNodesPlayTheirFileAndAction) {
    SASprite* walker = spriteOf("walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_TRUE(node("walker").isKind(AnimationBuilderNode::kSpriteAnime));
    EXPECT_EQ(dynamic_cast<SASprite*>(node("walker").getRenderNode()), walker);
    EXPECT_EQ(walker->getFileName(), "anim/multi.json") << "leading \"/\" dropped";
    const SpriteAnimation::SpriteActionMap* map =
        SASprite::getCachedActionMap(walker->getFileIndex());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(walker->getCurrentAction(), map->getAction("blink"));
    EXPECT_TRUE(walker->isPlaying());
    EXPECT_TRUE(walker->isStarted());
    EXPECT_EQ(walker->getBlendMode(), GL2::BlendMode::Add);
    EXPECT_EQ(node("walker").getStartFrame(), 5.f);
    EXPECT_EQ(walker->engineNode.position(), stage::Point(40, 50));
    EXPECT_EQ(walker->engineNode.userData(), &node("walker"));

    // Three nodes share the file: one parse, three references.
    EXPECT_EQ(spriteOf("twin")->getFileIndex(), walker->getFileIndex());
    EXPECT_EQ(SASprite::getCacheReferenceCount(walker->getFileIndex()), 3);
    EXPECT_EQ(spriteOf("idle")->getCurrentAction(), map->getFirst())
        << "without an action: the file's first, not playing";
    EXPECT_FALSE(spriteOf("idle")->isPlaying());

    // The tree's queries: a looping or unfinished sprite animation is not stopped.
    EXPECT_FALSE(node("walker").isStopSpriteAnime(false));
    EXPECT_TRUE(node("idle").isStopSpriteAnime(false));
    EXPECT_FALSE(root_->isStopSpriteAnime(true)) << "a descendant still plays";
    root_->setSpriteAnimeSpeed(0.5f, true);
    EXPECT_EQ(walker->getSpeed(), 0.5f);
    EXPECT_EQ(spriteOf("twin")->getSpeed(), 0.5f);
    node("walker").setSpriteAnimeSpeed(2.f, false);
    EXPECT_EQ(walker->getSpeed(), 2.f);
    EXPECT_EQ(spriteOf("twin")->getSpeed(), 0.5f);
}

// A player told to wait for a node's sprite animations holds its timeline until the last of
// them has stopped.
TEST_F(SpriteKindTest, PlayerWaitsForASpriteAnimationToStop) {
    AnimationBuilderPlayer player(*root_);
    player.play("t", 0.f, 100.f, LoopFlag::False, nullptr, 0.f, nullptr, 1.f, false, false, false,
                0.f);
    player.waitSpriteAnime(&node("walker"));
    const float frame = player.getCurrentFrame();
    player.update(1.f);
    EXPECT_TRUE(player.isWaitingSpriteAnime()) << "blink still plays";
    EXPECT_EQ(player.getCurrentFrame(), frame) << "the timeline holds";

    // blink: two steps of 2/30 s, not looping.
    SASprite* walker = spriteOf("walker");
    for (unsigned long long now : {1000ull, 1067ull, 1134ull}) {
        walker->update(now);
    }
    ASSERT_FALSE(walker->isPlaying());
    player.update(1.f);
    EXPECT_FALSE(player.isWaitingSpriteAnime());
    EXPECT_GT(player.getCurrentFrame(), frame) << "the timeline goes on";
}

// Nodes built later pre-load their file with the project: one reference for the project
// however many of its nodes name the file, given back when the project's data goes.
TEST_F(SpriteKindTest, ProjectPreloadsHoldOneReferenceUntilTheProjectGoes) {
    const int charge = SASprite::getCachedIndex("anim/charge.json");
    ASSERT_GT(charge, 0) << "warmed for the nodes not built with the layer";
    EXPECT_EQ(SASprite::getCacheReferenceCount(charge), 1) << "two nodes, one pre-load";
    EXPECT_EQ(detail::cachedSpriteAnimeFiles(json_).count(charge), 1u);

    AnimationBuilderNode* later = root_->createNode("later", nullptr);
    ASSERT_NE(later, nullptr);
    ASSERT_NE(later->spriteAnime(), nullptr);
    EXPECT_EQ(later->spriteAnime()->getFileIndex(), charge);
    EXPECT_EQ(SASprite::getCacheReferenceCount(charge), 2);

    // The layer goes: its nodes and then the project give their references back.
    root_.reset();
    EXPECT_EQ(SASprite::getCachedIndex("anim/charge.json"), -1);
    EXPECT_TRUE(detail::cachedSpriteAnimeFiles(json_).empty());
}

// "packerid" regions: the packer's atlas divides by meta.size, glue's (no meta.size) by the
// image's own size; rotated regions keep their flag; an unknown id is an empty region.
TEST_F(SpriteKindTest, ImageNodesShowTheirAtlasRegion) {
    auto* packed = dynamic_cast<GL2::SpriteBase<stage::Sprite>*>(node("packed").getRenderNode());
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->getSprite().textureRect(), stage::Rect(1, 101, 37, 48));
    EXPECT_TRUE(packed->getSprite().isTextureRectRotated());
    const stage::Rect uv = packed->getTextureUVRect();
    EXPECT_FLOAT_EQ(uv.origin.x, 1.f / 158.f);
    EXPECT_FLOAT_EQ(uv.size.height, 48.f / 139.f);

    auto* glued = dynamic_cast<GL2::SpriteBase<stage::Sprite>*>(node("glued").getRenderNode());
    ASSERT_NE(glued, nullptr);
    EXPECT_EQ(glued->getSprite().textureRect(), stage::Rect(1, 51, 48, 48))
        << "glue's (-1, -51) origin over the 100 × 100 image";
    EXPECT_FALSE(glued->getSprite().isTextureRectRotated());

    auto* unknown = dynamic_cast<GL2::SpriteBase<stage::Sprite>*>(node("unknown").getRenderNode());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getTextureUVRect().size.width, 0.f);
    EXPECT_GE(SpriteAnimation::UVCacheLoader::getParsedUVCount(), atlasProjectsAtStart_ + 1);
}

}  // namespace
}  // namespace AnimationBuilder
