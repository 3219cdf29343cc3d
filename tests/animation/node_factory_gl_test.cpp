// The node factory through project JSON: which render node each kind gets, what the image kind
// reads, the kinds without a render node of their own, and the caches warmed for nodes that
// are built later. Image files are drawn by the test into a folder of its own (ctest runs the
// cases at once); a GLES2 context is needed because sprites load textures.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <json/reader.h>

#include "animation/detail/node_cache.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "particles/particle_attractor.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/label.h"
#include "render/node.h"
#include "render/sprite_base.h"
#include "render/sprite_normal.h"
#include "render/sprite_tiling_base.h"
#include "render/text_edit.h"
#include "render/texture_cache.h"
#include "render/tiled.h"
#include "render/tnode.h"
#include "tests/support/gl_scene.h"
#include "tests/support/test_output.h"

namespace AnimationBuilder {
namespace {

namespace fs = std::filesystem;
using PlainSprite = GL2::SpriteBase<stage::Sprite>;
using TilingSprite = GL2::SpriteTilingBase<stage::Sprite>;

platform::HeadlessGlContext* glContext() {
    return moxtest::glContext(32, 32);
}

// Every kind of the project format once, plus what goes wrong: missing files, an unknown
// type, a node without type, a child built only on demand.
constexpr const char* kProject = R"({
  "ver": 1.0,
  "tree": [
    {"name": "group", "type": "null",
     "attrs": {"frame": [10, 20, 0, 0], "rotation": [0, 0, 30], "scale": [1, 1], "alpha": 1,
               "visible": true},
     "children": [
       {"name": "plain", "type": "image",
        "attrs": {"image": {"url": "/img/strip.png", "uvs": [0.5, 0, 0.5, 1]},
                  "frame": [0, 0, 64, 64], "alpha": 1, "visible": true}},
       {"name": "tiling", "type": "image",
        "attrs": {"image": {"url": "img/grid.png"}, "frame": [0, 0, 32, 32],
                  "anime": {"image_uvs_2": []}}},
       {"name": "lit", "type": "image",
        "attrs": {"image": {"url": "img/grid.png", "normal": "/img/grid_n.png"},
                  "frame": [0, 0, 32, 32], "blend": "add"}},
       {"name": "unlit", "type": "image",
        "attrs": {"image": {"url": "img/grid.png", "normal": "img/missing_n.png"},
                  "frame": [0, 0, 32, 32]}},
       {"name": "broken", "type": "image",
        "attrs": {"image": {"url": "img/missing.png"}, "frame": [0, 0, 20, 10]}},
       {"name": "sized", "type": "image", "attrs": {"frame": [3, 4, 20, 10]}},
       {"name": "packed", "type": "image",
        "attrs": {"image": {"url": "/img/grid.png", "packerid": "a"}, "frame": [0, 0, 8, 8]}},
       {"name": "hit", "type": "collision",
        "attrs": {"frame": [10, 20, 100, 50], "anchor": [0.5, 0.5]}},
       {"name": "later", "type": "particle", "isCreate": false,
        "attrs": {"particle": {"file": "/fx/spark.json"}},
        "children": [{"name": "laterChild", "type": "particle",
                      "attrs": {"particle": {"file": "fx/smoke.json"}}}]}
     ]},
    {"name": "untyped"},
    {"name": "odd", "type": "cube", "attrs": {"frame": [1, 2, 3, 4]}},
    {"name": "label", "type": "text", "attrs": {"text": "hi", "frame": [0, 0, 50, 20]}},
    {"name": "anim", "type": "sprite", "attrs": {"sprite": {"file": "a.json"}}},
    {"name": "masker", "type": "mask", "attrs": {"frame": [0, 0, 10, 10]}},
    {"name": "lamp", "type": "light", "attrs": {"light": {"radius": 5}}},
    {"name": "field", "type": "textEdit", "attrs": {"frame": [0, 0, 10, 10]}},
    {"name": "panel", "type": "window", "attrs": {"frame": [0, 0, 10, 10]}},
    {"name": "fx", "type": "particle", "attrs": {"particle": {"file": "fx/fire.json"}}},
    {"name": "pull", "type": "attractor", "attrs": {"attractor": {"radius": 5}}},
    {"name": "map", "type": "tiled", "attrs": {"tmx": {"file": "/maps/a.tmx"}},
     "children": [{"name": "onMap", "type": "null", "attrs": {"frame": [1, 1, 0, 0]}}]},
    {"name": "nomap", "type": "tiled", "attrs": {"tmx": {}}},
    {"name": "mapnull", "type": "null", "attrs": {"property": {"file": "/maps/b.tmx"}}}
  ]
})";

class NodeFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        dir_ = moxtest::freshCaseDir("factory");
        fs::create_directories(dir_ / "img");
        writeImage("img/strip.png", 256, 128);
        writeImage("img/grid.png", 32, 32);
        writeImage("img/grid_n.png", 32, 32);
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        liveAtStart_ = stage::Texture::liveCount();

        root_ = std::make_unique<AnimationBuilderNodeRoot>(nullptr, &world_, "factory.json");
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        root_.reset();
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
        GL2::TextureCache::cleanTexture();
        EXPECT_EQ(stage::Texture::liveCount(), liveAtStart_) << "textures leaked";
    }
    void writeImage(const std::string& name, int w, int h) {
        platform::RgbaImage image;
        image.width = w;
        image.height = h;
        image.pixels.assign(size_t(w) * h * 4, 200);
        ASSERT_TRUE(platform::writePngFile((dir_ / name).string(), image));
    }
    AnimationBuilderNode& node(const char* name) {
        AnimationBuilderNode* found = root_->find(name);
        EXPECT_NE(found, nullptr) << name;
        return found != nullptr ? *found : *root_;
    }
    template <typename Kind>
    Kind* renderAs(const char* name) {
        return dynamic_cast<Kind*>(node(name).getRenderNode());
    }

    fs::path dir_;
    std::string savedRoot_;
    size_t liveAtStart_ = 0;
    stage::Node worldNode_;
    GL2::TNode<stage::Node&> world_{worldNode_};
    std::unique_ptr<AnimationBuilderNodeRoot> root_;
};

TEST_F(NodeFactoryTest, ImageKindChoosesItsSpriteAndShowsItsRegion) {
    ASSERT_TRUE(root_->setJsonData(std::string(kProject)));

    auto* plain = renderAs<PlainSprite>("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(renderAs<TilingSprite>("plain"), nullptr) << "no UV tracks: a plain sprite";
    EXPECT_TRUE(node("plain").isKind(AnimationBuilderNode::kImage));
    const stage::Rect& texels = plain->getSprite().textureRect();
    EXPECT_EQ(texels.origin.x, 128.f);
    EXPECT_EQ(texels.size.width, 128.f);
    EXPECT_EQ(texels.size.height, 128.f);
    EXPECT_EQ(plain->getSize(), stage::Size(64, 64));
    EXPECT_EQ(plain->getSprite().userData(), &node("plain"));
    EXPECT_EQ(plain->getSprite().parent(), &node("group").getRenderNode()->engineNode)
        << "the render tree mirrors the logical one";

    auto* tiling = renderAs<TilingSprite>("tiling");
    ASSERT_NE(tiling, nullptr) << "an image_uvs track makes a tiling sprite";
    EXPECT_EQ(dynamic_cast<GL2::SpriteNormal*>(tiling), nullptr);
    EXPECT_FALSE(tiling->isTilingApplied()) << "tiling is tried before the image is set";

    auto* lit = renderAs<GL2::SpriteNormal>("lit");
    ASSERT_NE(lit, nullptr) << "its normal map loads";
    EXPECT_TRUE(lit->getSprite().isLit());
    EXPECT_EQ(lit->getBlendMode(), GL2::BlendMode::Add);
    EXPECT_EQ(renderAs<GL2::SpriteNormal>("unlit"), nullptr) << "its normal map does not load";
    ASSERT_NE(renderAs<PlainSprite>("unlit"), nullptr);
    EXPECT_EQ(renderAs<PlainSprite>("unlit")->getBlendMode(), GL2::BlendMode::Alpha);

    auto* broken = renderAs<PlainSprite>("broken");
    ASSERT_NE(broken, nullptr) << "a missing image still gives the node its sprite";
    EXPECT_EQ(broken->getTexture(), nullptr);

    // Without "image" only the size is set; without "alpha" and "visible" it is built
    // transparent and hidden.
    auto* sized = renderAs<PlainSprite>("sized");
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->getSize(), stage::Size(20, 10));
    EXPECT_EQ(sized->getSprite().position(), stage::Point(3, 4));
    EXPECT_EQ(sized->getSprite().alpha(), 0.f);
    EXPECT_FALSE(sized->getSprite().isVisible());

    // An atlas region whose atlas is missing is empty.
    auto* packed = renderAs<PlainSprite>("packed");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->getTextureUVRect().size.width, 0.f);
    EXPECT_EQ(packed->getSize(), stage::Size(8, 8));
}

TEST_F(NodeFactoryTest, ContainersCollisionsAndUnknownTypes) {
    ASSERT_TRUE(root_->setJsonData(std::string(kProject)));

    AnimationBuilderNode& group = node("group");
    ASSERT_NE(dynamic_cast<GL2::Node*>(group.getRenderNode()), nullptr);
    EXPECT_TRUE(group.isKind(AnimationBuilderNode::kPlain));
    EXPECT_EQ(group.getRenderNode()->engineNode.rotation(), -30.f);
    EXPECT_EQ(group.getRenderNode()->engineNode.position(), stage::Point(10, 20));

    // The collision child registers its anchored rectangle on its parent.
    AnimationBuilderNode& hit = node("hit");
    EXPECT_EQ(hit.getRenderNode(), nullptr);
    EXPECT_TRUE(hit.isKind(AnimationBuilderNode::kCollision));
    EXPECT_EQ(hit.getParent(), &group);
    EXPECT_TRUE(group.isHitTestEnable());
    const auto* bounds = TouchTest::getCollisionInfo(group);
    ASSERT_NE(bounds, nullptr);
    ASSERT_EQ(bounds->size(), 1u);
    EXPECT_EQ((*bounds)[0].rect, stage::Rect(-40, -5, 100, 50));
    EXPECT_EQ((*bounds)[0].name, "hit");

    for (const char* name : {"untyped", "odd"}) {
        EXPECT_EQ(node(name).getRenderNode(), nullptr) << name;
    }
    // A map file gets a tiled node, empty when the file cannot be read, and the map's children
    // still hang under it; "null" with a map file is not a plain node; a "tiled" without file
    // gets nothing.
    ASSERT_NE(dynamic_cast<GL2::Tiled*>(node("map").getRenderNode()), nullptr);
    EXPECT_EQ(node("onMap").getRenderNode()->engineNode.parent(),
              &node("map").getRenderNode()->engineNode);
    EXPECT_EQ(node("nomap").getRenderNode(), nullptr);
    ASSERT_NE(node("mapnull").getRenderNode(), nullptr);
    EXPECT_FALSE(node("mapnull").isKind(AnimationBuilderNode::kPlain));
}

// A text field with attributes gets its text edit node and kind flag.
TEST_F(NodeFactoryTest, TextEditKindBuildsField) {
    ASSERT_TRUE(root_->setJsonData(std::string(kProject)));
    AnimationBuilderNode& n = node("field");
    auto* field = dynamic_cast<GL2::TextEdit*>(n.getRenderNode());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(n.isKind(AnimationBuilderNode::kTextEdit));
    EXPECT_EQ(field->getSize().width, 10.f);
}

// Kinds whose render nodes this runtime does not build: recognised, built without a render
// node and without the kind's flag, and destroyed cleanly with the layer.
TEST_F(NodeFactoryTest, KindsWithoutRenderNodeAreBuiltInert) {
    ASSERT_TRUE(root_->setJsonData(std::string(kProject)));
    struct Row {
        const char* name;
        AnimationBuilderNode::Kind kind;
    };
    const Row rows[] = {
        {"fx", AnimationBuilderNode::kParticle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnimationBuilderNode& n = node(row.name);
        EXPECT_EQ(n.getRenderNode(), nullptr);
        EXPECT_FALSE(n.isKind(row.kind));
        EXPECT_EQ(n.getParent(), root_.get());
    }
    // An attractor is built whatever its attributes.
    EXPECT_NE(dynamic_cast<GL2::ParticleAttractor*>(node("pull").getRenderNode()), nullptr);
    EXPECT_TRUE(node("pull").isKind(AnimationBuilderNode::kAttractor));
}

TEST_F(NodeFactoryTest, TextNodesGetALabelThatShowsBoundValues) {
    ASSERT_TRUE(root_->setJsonData(std::string(kProject)));
    AnimationBuilderNode& label = node("label");
    ASSERT_TRUE(label.isKind(AnimationBuilderNode::kText));
    auto* text = dynamic_cast<GL2::Label*>(label.getRenderNode());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->getText(), "hi");
    label.setData(0.456f);
    EXPECT_STREQ(text->getText(), "46") << "value × 100 printed with %.0f";
}

// A child with "isCreate" false is not built with the layer, but what it will need is cached
// under the project (its own children too) and released with the project's parsed data; it
// can be built later by name.
TEST_F(NodeFactoryTest, NodesBuiltLaterWarmTheirCachesWithTheProject) {
    auto* parsed = new Json::Value();
    ASSERT_TRUE(Json::Reader().parse(kProject, *parsed, false));
    const Json::Value* json = AnimationBuilderManager::addParsedJson("factory.json", parsed, "");
    ASSERT_TRUE(root_->setJsonData(json));
    EXPECT_EQ(root_->find("later"), nullptr);
    EXPECT_EQ(detail::cachedParticleFiles(json),
              (std::set<std::string>{"fx/spark.json", "fx/smoke.json"}))
        << "only the nodes not built with the layer are warmed, leading \"/\" dropped";

    AnimationBuilderNode* later = root_->createNode("later", nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getParent(), &node("group")) << "under the parent named in the project";
    EXPECT_NE(root_->find("laterChild"), nullptr) << "children built with it";

    root_.reset();  // the last layer of the project releases its parsed data
    EXPECT_TRUE(detail::cachedParticleFiles(json).empty());
    EXPECT_EQ(AnimationBuilderManager::getParsedAbprojCount(), 0u);
}

// "bind" is JSON written with "$" for double quotes: node "source" shows its posX channel on
// the binding node; a bind that does not parse or names no track binds nothing.
TEST_F(NodeFactoryTest, BindingConnectsASourceChannelToTheNode) {
    ASSERT_TRUE(root_->setJsonData(std::string(R"({"ver": 1, "tree": [
      {"name": "source", "type": "null", "attrs": {"frame": [0, 0, 0, 0]}},
      {"name": "shown", "type": "null",
       "attrs": {"property": {"bind": "{$source$: {$node$: $source$, $prop$: $posX$}}"}}},
      {"name": "alpha", "type": "null",
       "attrs": {"property": {"bind": "{$source$: {$node$: $source$, $prop$: $alpha$}}"}}},
      {"name": "bad", "type": "null",
       "attrs": {"property": {"bind": "{$source$: {$node$: $source$, $prop$: $nope$}}"}}},
      {"name": "garbled", "type": "null", "attrs": {"property": {"bind": "{$source"}}}
    ]})")));
    AnimationBuilderNode& source = node("source");
    EXPECT_EQ(source.getDataTarget(), &node("alpha")) << "the later binding replaces the target";
    EXPECT_EQ(source.getDataBindMask(), (1u << 0) | (1u << 3));
}

TEST(NodeCacheTest, SpriteAnimeIdsKeepTheirFirstFileUntilTheProjectIsReleased) {
    const Json::Value project;
    AnimationBuilderNode::cacheSpriteAnimeJson(&project, "a.json", 1);
    AnimationBuilderNode::cacheSpriteAnimeJson(&project, "b.json", 1);
    AnimationBuilderNode::cacheSpriteAnimeJson(&project, "c.json", 2);
    EXPECT_EQ(detail::cachedSpriteAnimeFiles(&project),
              (std::map<int, std::string>{{1, "a.json"}, {2, "c.json"}}));
    AnimationBuilderNode::releaseCacheJsonTree(&project);
    EXPECT_TRUE(detail::cachedSpriteAnimeFiles(&project).empty());
}

}  // namespace
}  // namespace AnimationBuilder
