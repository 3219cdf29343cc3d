// "tiled" nodes through project JSON and a layer root: maps straight from the map editor
// (tileset images drawn as they are), a map with a texture atlas beside its tileset image, a
// second node of the same map sharing its record, and "null" nodes naming a map file. One
// pixel per point; the map files are the engine's TMX fixtures, read through the file cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/file_cache.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/sprite_batch_node.h"
#include "engine/tmx_tile_layer.h"
#include "platform/log.h"
#include "render/tiled.h"
#include "render/tnode.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/golden.h"

namespace AnimationBuilder {
namespace {

constexpr const char* kProject = R"({
  "ver": 1.0, "fps": 60,
  "tree": [
    {"name": "ortho", "type": "tiled",
     "attrs": {"frame": [10, 20, 0, 0], "scale": [4, 4], "alpha": 1, "visible": true,
               "tmx": {"file": "/tmx/ortho.tmx", "layer": "ground"}}},
    {"name": "again", "type": "tiled",
     "attrs": {"frame": [210, 20, 0, 0], "scale": [2, 2], "alpha": 1, "visible": true,
               "tmx": {"file": "tmx/ortho.tmx"}}},
    {"name": "packed", "type": "null",
     "attrs": {"frame": [10, 200, 0, 0], "scale": [4, 4], "alpha": 1, "visible": true,
               "property": {"file": "tmx/packed.tmx"}}},
    {"name": "iso", "type": "tiled",
     "attrs": {"frame": [215, 300, 0, 0], "scale": [2, 2], "alpha": 1, "visible": true,
               "tmx": {"file": "tmx/iso.tmx"}}},
    {"name": "broken", "type": "tiled",
     "attrs": {"alpha": 1, "visible": true, "tmx": {"file": "tmx/staggered.tmx"}}},
    {"name": "missing", "type": "tiled",
     "attrs": {"alpha": 1, "visible": true, "tmx": {"file": "tmx/none.tmx"}}}
  ]
})";

class TiledKindTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        oldRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(std::string(MOX_SOURCE_DIR) +
                                                     "/tests/engine/data");
        worldNode_.setPosition(0, 0);
        platform::logCaptureStart();
        root_ = std::make_unique<AnimationBuilderNodeRoot>(nullptr, &world_, "tiled.json");
        ASSERT_TRUE(root_->setJsonData(std::string(kProject)));
        log_ = platform::logCaptureStop();
    }
    void TearDown() override {
        root_.reset();
        FileCache::sharedFileCache()->clean();
        stage::FileUtils::instance().setResourceRoot(oldRoot_);
        SceneTest::TearDown();
    }
    GL2::Tiled* tiled(const char* name) {
        AnimationBuilderNode* found = root_->find(name);
        EXPECT_NE(found, nullptr) << name;
        return found != nullptr ? dynamic_cast<GL2::Tiled*>(found->getRenderNode()) : nullptr;
    }

    std::string oldRoot_;
    std::vector<platform::LogLine> log_;
    stage::Node worldNode_;
    GL2::TNode<stage::Node&> world_{worldNode_};
    std::unique_ptr<AnimationBuilderNodeRoot> root_;
};

TEST_F(TiledKindTest, EditorMapsDrawThroughTheFallbackAndAtlasMapsThroughTheirAtlas) {
    const platform::RgbaImage frame = render(worldNode_);
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("animation", "tiled_maps.png")));

    // Atlas regions were used: the map's first cell (region "0" = the image's right half)
    // is yellow, the second blue; a grid reading would give the opposite.
    const uint8_t* first = rendertest::pixelAt(frame, 10 + 16, 200 + 16);
    const uint8_t* second = rendertest::pixelAt(frame, 10 + 48, 200 + 16);
    EXPECT_GT(first[0], 200);
    EXPECT_LT(first[2], 100);
    EXPECT_GT(second[2], 150);
    EXPECT_LT(second[0], 100);

    // One log line for each tileset image drawn without an atlas (terrain twice: ortho.tmx
    // and iso.tmx), none for the packed map; one for the refused map.
    int fallbacks = 0;
    int refused = 0;
    for (const platform::LogLine& line : log_) {
        fallbacks += line.text.find("no atlas") != std::string::npos;
        refused += line.text.find("staggered.tmx") != std::string::npos;
    }
    EXPECT_EQ(fallbacks, 2);
    EXPECT_EQ(refused, 1);
}

TEST_F(TiledKindTest, NodesShareOneRecordPerMapAndBuildTheirObjects) {
    GL2::Tiled* ortho = tiled("ortho");
    GL2::Tiled* again = tiled("again");
    ASSERT_TRUE(ortho != nullptr && again != nullptr);
    EXPECT_EQ(ortho->getRecord(), again->getRecord());
    EXPECT_EQ(ortho->getRecord()->userCount, 2);
    EXPECT_EQ(ortho->getRecord()->path, "tmx/ortho.tmx") << "one leading \"/\" dropped";
    EXPECT_FALSE(root_->find("ortho")->isKind(AnimationBuilderNode::kPlain));
    EXPECT_EQ(ortho->getMap()->scaleY(), -1.f);
    EXPECT_EQ(ortho->getMap()->position().y, 32.f);
    EXPECT_EQ(ortho->engineNode.contentSize(), stage::Size(48, 32));

    // The packed map's object: a batch of 3 × 2 sprites, the middle column mirrored.
    GL2::Tiled* packed = tiled("packed");
    ASSERT_NE(packed, nullptr);
    EXPECT_FALSE(root_->find("packed")->isKind(AnimationBuilderNode::kPlain));
    ASSERT_EQ(packed->getMap()->childCount(), 2u);  // the tile layer, the object group
    stage::Node* group = packed->getMap()->children()[1];
    ASSERT_EQ(group->childCount(), 1u);
    auto* batch = dynamic_cast<stage::SpriteBatchNode*>(group->children()[0]);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->childCount(), 6u);

    // Without a readable map the node stays, with an empty map or none at all.
    ASSERT_NE(tiled("broken"), nullptr);
    EXPECT_EQ(tiled("broken")->getRecord(), nullptr);
    ASSERT_NE(tiled("missing"), nullptr);
    EXPECT_EQ(tiled("missing")->getMap(), nullptr);
}

}  // namespace
}  // namespace AnimationBuilder
