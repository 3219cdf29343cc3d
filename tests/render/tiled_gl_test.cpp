// GL2::Tiled and its shared map records: sharing and release, the resolver's single call,
// repeated, mirrored and anchored objects, hidden objects, bounds on repetition.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/file_cache.h"
#include "engine/ref.h"
#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/log.h"
#include "render/texture_cache.h"
#include "render/tiled.h"
#include "tests/render/scene_fixture.h"

namespace {

using GL2::TMXMapInfoCache;

// Fills every byte with 200, alpha included, so all pixels are the same and slightly translucent.
// The cast on the width makes the whole byte count a size_t product, w × h × 4, instead of an int
// one.
platform::RgbaImage flatImage(int w, int h) {
    platform::RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(size_t(w) * h * 4, 200);
    return image;
}

// An atlas tileset (one texture for the tileset) and an image collection, with objects.
constexpr const char* kMap = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" width="2" height="2" tilewidth="8" tileheight="8">
 <tileset firstgid="1" name="grid" tilewidth="8" tileheight="8" tilecount="4" columns="2">
  <image source="sheet.png" width="16" height="16"/>
 </tileset>
 <tileset firstgid="5" name="things" tilewidth="8" tileheight="8" tilecount="1" columns="0">
  <tile id="0"><image source="crate.png" width="8" height="8"/></tile>
 </tileset>
 <layer id="1" name="l" width="2" height="2"><data encoding="csv">1,2,3,4</data></layer>
 <objectgroup id="2" name="objects">
  <object id="1" gid="2" x="10" y="20"/>
  <object id="2" gid="1" x="0" y="30" width="48" height="16" loopcountx="3" loopcounty="2" loopflipx="1"/>
  <object id="3" gid="1" x="0" y="0" visible="0"/>
  <object id="4" gid="1" x="0" y="0" width="8" height="8" loopcountx="65535" loopcounty="65535"/>
 </objectgroup>
 <objectgroup id="3" name="crates">
  <object id="5" gid="5" x="4" y="12" width="16" height="8" loopcountx="2" anchorx="0.5"/>
 </objectgroup>
</map>
)";

// Supplies what a map needs without files on disk. The map text is kMap, and its two images are
// preset under the names that come from joining the map's folder with each image source: a node
// created as "maps/m.tmx" finds "sheet.png" as "maps/sheet.png". A test that uses another folder
// has to preset its own images.
class TiledTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A skip raised in the base SetUp returns from that function only, so it has to be tested
        // here before images are preset on a scene that was not set up.
        if (IsSkipped()) {
            return;
        }
        presetImage("maps/sheet.png", flatImage(16, 16));
        presetImage("maps/crate.png", flatImage(8, 8));
    }
    void TearDown() override {
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        SceneTest::TearDown();
    }
    // The resolver of the factory in miniature: the tileset image as the tileset texture,
    // each image tile's own image retained for the record.
    GL2::TilesetTextureResolver resolver() {
        // Runs once per tileset. The grid tileset passes its image name and gets one texture back;
        // the collection passes an empty name, so the textures go into the tile records and the
        // result is null. The lambda captures this for the counter and must not outlive the
        // fixture.
        return [this](const std::string& image, std::map<uint32_t, stage::tmx::TileImage>& tiles,
                      std::vector<std::unique_ptr<Json::Value>>&) -> stage::Texture* {
            ++resolverCalls_;
            if (image.empty()) {
                for (auto& [id, tile] : tiles) {
                    tile.texture = GL2::TextureCache::getTexture(tile.imageName.c_str(), true);
                }
                return nullptr;
            }
            return GL2::TextureCache::getTexture(image.c_str(), false);
        };
    }
    // The order matters: create parses the map, setupTexture gives the tilesets their textures,
    // and setupTiles builds sprites from both. The final drain drops pending autoreleased
    // references, which would otherwise show up in the reference counts the tests compare. The
    // checks are EXPECT because ASSERT needs a function returning void.
    std::unique_ptr<GL2::Tiled> build(const char* path) {
        auto tiled = std::make_unique<GL2::Tiled>();
        EXPECT_TRUE(tiled->create(path, kMap, nullptr));
        tiled->setupTexture(resolver());
        EXPECT_TRUE(tiled->setupTiles());
        stage::AutoreleasePool::drain();
        return tiled;
    }
    int resolverCalls_ = 0;
};

TEST_F(TiledTest, NodesOfOnePathShareARecordAndTheLastGivesItBack) {
    stage::Texture* crate = stage::TextureCache::shared().textureForKey("maps/crate.png");
    ASSERT_NE(crate, nullptr);
    // The baseline is read after a drain for the same reason as in build(): a pending autorelease
    // would make it too high and spoil the later differences.
    stage::AutoreleasePool::drain();
    const unsigned cacheOnly = crate->referenceCount();
    auto first = build("maps/m.tmx");
    EXPECT_EQ(resolverCalls_, 2);  // once per tileset
    auto second = build("maps/m.tmx");
    EXPECT_EQ(resolverCalls_, 2) << "the second node shares the first one's textures";
    TMXMapInfoCache::TMXMapInfo* record = TMXMapInfoCache::find("maps/m.tmx");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->userCount, 2);
    EXPECT_EQ(first->getRecord(), second->getRecord());
    // The record's reference and one per crate sprite (one sprite in each node).
    EXPECT_EQ(crate->referenceCount(), cacheOnly + 3);

    first.reset();
    ASSERT_EQ(TMXMapInfoCache::find("maps/m.tmx"), record);
    EXPECT_EQ(record->userCount, 1);
    // Of the three references beyond the baseline, the first node's sprite has gone. The record's
    // own and the second node's sprite remain.
    EXPECT_EQ(crate->referenceCount(), cacheOnly + 2);
    second.reset();
    EXPECT_EQ(TMXMapInfoCache::find("maps/m.tmx"), nullptr);
    EXPECT_EQ(crate->referenceCount(), cacheOnly) << "per-tile textures given back";
}

TEST_F(TiledTest, SecondCreateChangesNothingAndABadMapLeavesTheNodeEmpty) {
    auto tiled = build("maps/m.tmx");
    stage::TmxMap* map = tiled->getMap();
    // A node takes one map. The refused call keeps the old map and its record, and adds no user
    // and no record for the new path.
    EXPECT_FALSE(tiled->create("maps/other.tmx", kMap, nullptr));
    EXPECT_EQ(tiled->getMap(), map);
    EXPECT_EQ(TMXMapInfoCache::find("maps/other.tmx"), nullptr);
    EXPECT_EQ(TMXMapInfoCache::find("maps/m.tmx")->userCount, 1);

    platform::logCaptureStart();
    GL2::Tiled broken;
    EXPECT_FALSE(broken.create("maps/bad.tmx", "<map width=\"0\"/>", nullptr));
    platform::logCaptureStop();
    // After a failed create the map object exists but the record is null, so the record tells
    // whether a map was loaded. setupTiles() relies on that and returns false.
    EXPECT_NE(broken.getMap(), nullptr);
    EXPECT_EQ(broken.getRecord(), nullptr);
    EXPECT_FALSE(broken.setupTiles());
    EXPECT_EQ(TMXMapInfoCache::find("maps/bad.tmx"), nullptr);
}

TEST_F(TiledTest, ObjectsBecomeSpritesRepeatedMirroredAndAnchored) {
    platform::logCaptureStart();
    auto tiled = build("maps/m.tmx");
    const auto lines = platform::logCaptureStop();
    stage::TmxMap* map = tiled->getMap();
    ASSERT_EQ(map->childCount(), 3u);  // one tile layer, two groups
    stage::Node* objects = map->children()[1];
    // The group turns the map's downward y into the engine's upward y: its origin lies at the map
    // height, 2 rows × 8 = 16, and y is negated. An object at y 20 lands at 16 − 20 = −4. The
    // sprites inside are flipped in y to stay upright.
    EXPECT_EQ(objects->scaleY(), -1.f);
    EXPECT_EQ(objects->position().y, 16.f);
    // The hidden object makes nothing; 65535 × 65535 repetitions are skipped with a log line.
    ASSERT_EQ(objects->childCount(), 2u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("65535 × 65535"), std::string::npos) << lines[0].text;

    // Without anchorx / anchory: anchor (0, 1); z-order by y.
    auto* single = dynamic_cast<stage::Sprite*>(objects->children()[0]);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->anchorPoint(), stage::Point(0.f, 1.f));
    EXPECT_EQ(single->localZOrder(), 20);
    // Gid 2 is the second tile of a tileset starting at 1, so column 1, row 0 of the two-column
    // sheet, which begins at x 8.
    EXPECT_EQ(single->textureRect(), stage::Rect(8, 0, 8, 8));
    EXPECT_TRUE(single->isFlipY());

    // loopcount 3 × 2 with loopflipx: 6 sprites of the tile, the middle column mirrored.
    auto* batch = dynamic_cast<stage::SpriteBatchNode*>(objects->children()[1]);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->localZOrder(), 30);
    ASSERT_EQ(batch->childCount(), 6u);
    for (stage::Node* child : batch->children()) {
        auto* sprite = static_cast<stage::Sprite*>(child);
        // The object's 48 × 16 area is divided by its loop counts, giving cells of 48 / 3 = 16 by
        // 16 / 2 = 8. Dividing a sprite's x by 16 therefore yields columns 0, 1 and 2, and
        // mirroring alternates from an unmirrored column 0.
        const int column = int(sprite->position().x) / 16;
        EXPECT_EQ(sprite->isFlipX(), column == 1) << sprite->position().x;
        EXPECT_TRUE(sprite->isFlipY());
        EXPECT_EQ(sprite->contentSize(), stage::Size(16, 8));
    }

    // An image tile repeated across: one sprite over a texture rectangle twice the tile, its
    // texture set to repeat.
    stage::Node* crates = map->children()[2];
    ASSERT_EQ(crates->childCount(), 1u);
    auto* crate = dynamic_cast<stage::Sprite*>(crates->children()[0]);
    ASSERT_NE(crate, nullptr);
    // The rectangle is 16 wide on an 8-pixel texture, so the second half shows the crate again
    // only while the texture repeats.
    EXPECT_EQ(crate->textureRect(), stage::Rect(0, 0, 16, 8));
    EXPECT_EQ(crate->anchorPoint(), stage::Point(0.5f, 1.f));
    EXPECT_EQ(crate->texture()->texParameters().wrapS, unsigned(0x2901));  // GL_REPEAT
}

}  // namespace
