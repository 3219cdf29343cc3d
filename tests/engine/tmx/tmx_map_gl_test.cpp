// The map node drawing the editor-format fixture maps, read back from a GLES2 surface.

#include <string>

#include "engine/file_utils.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/tmx_map.h"
#include "engine/tmx_map_info.h"
#include "engine/tmx_tile_layer.h"
#include "tests/engine/render_fixture.h"
#include "tests/support/golden.h"

namespace {

using enginetest::fixturePath;
using stage::TmxMap;
using stage::TmxMapInfo;

class TmxMapTest : public enginetest::RenderTest {
  protected:
    // The fixture map with its terrain tileset textured (the image collection stays without
    // a texture, so its tiles are not drawn), built into a map node scaled by 3.
    TmxMap* mapOf(const std::string& name, float x, float y) {
        std::string text;
        EXPECT_TRUE(stage::FileUtils::instance().readFile(fixturePath("tmx/" + name), text));
        TmxMapInfo* info = TmxMapInfo::create(text.data(), text.size(), fixturePath("tmx"), name);
        EXPECT_NE(info, nullptr);
        if (info == nullptr) {
            return nullptr;
        }
        info->tilesets[0]->setTexture(fixtureTexture("tmx/images/terrain.png"));
        TmxMap* map = TmxMap::create();
        EXPECT_TRUE(map->buildWithMapInfo(info));
        EXPECT_FALSE(map->buildWithMapInfo(info));
        map->setScale(3.f);
        map->setPosition(x, y);
        map->setAntiAlias(false);
        return map;
    }
};

// Orthogonal map: zlib, gzip (flipped tiles in the top row: H, V, D, H+D, H+V, none), raw
// base64 at half opacity, CSV, the grouped layer moved by its offset; isometric map below.
TEST_F(TmxMapTest, FixtureMapsDraw) {
    stage::Node* root = stage::Node::create();
    TmxMap* ortho = mapOf("ortho.tmx", 20.f, 300.f);
    TmxMap* iso = mapOf("iso.tmx", 20.f, 120.f);
    ASSERT_TRUE(ortho != nullptr && iso != nullptr);
    root->addChild(ortho);
    root->addChild(iso);
    EXPECT_EQ(ortho->contentSize().width, 48.f);
    EXPECT_EQ(ortho->contentSize().height, 32.f);

    stage::Renderer::shared().beginFrame();
    const platform::RgbaImage frame = render(root);
    // One buffer (one draw call) per textured tileset per layer: 5 + 1.
    EXPECT_EQ(stage::Renderer::shared().drawCallCount(), 6u);
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("engine", "tmx_maps.png")));

    stage::TmxTileLayer* ground = ortho->layerNamed("ground");
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->bufferCount(), 1u);
    EXPECT_EQ(ground->tileCount(), 24u);
    EXPECT_EQ(ortho->layerNamed("detail")->tileCount(), 6u);
    EXPECT_EQ(ortho->layerNamed("nothing"), nullptr);
}

// After a context loss the layers upload their buffers again and draw the same frame.
TEST_F(TmxMapTest, LayersDrawAgainAfterContextLoss) {
    stage::Node* root = stage::Node::create();
    TmxMap* ortho = mapOf("ortho.tmx", 20.f, 300.f);
    ASSERT_NE(ortho, nullptr);
    root->addChild(ortho);
    const platform::RgbaImage before = render(root);
    stage::Renderer::shared().recoverFromContextLoss();
    const platform::RgbaImage after = render(root);
    EXPECT_TRUE(before.pixels == after.pixels);
}

}  // namespace
