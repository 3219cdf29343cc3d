// The TMX reader on the editor-format fixtures (tests/engine/data/tmx) and on hostile maps.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/file_utils.h"
#include "engine/ref.h"
#include "engine/tmx_map_info.h"
#include "platform/log.h"

namespace {

using stage::TmxMapInfo;
namespace tmx = stage::tmx;

// Runs maps through the TMX reader and checks the parsed result or the logged refusal. Text comes
// from a fixture file or from mapText, with payloads packed by base64, zlibOf and zlibBomb, and
// goes through parse into TmxMapInfo::create. This folder is passed as the base for relative
// paths, so maps built in memory can use the fixture tilesets too. The tests never release a map
// themselves; the fixture drains the autorelease pool after each test, so map pointers must not
// outlive it.
const std::string kDir = std::string(MOX_SOURCE_DIR) + "/tests/engine/data/tmx";

// Uses EXPECT because ASSERT needs a function returning void. After a failed read the test goes on
// with whatever text holds, and the failure names the file.
std::string readFixture(const std::string& name) {
    std::string text;
    EXPECT_TRUE(stage::FileUtils::instance().readFile(kDir + "/" + name, text)) << name;
    return text;
}

// The name does not select a file here; it is what the reader's error lines are expected to
// mention.
TmxMapInfo* parse(const std::string& text, const std::string& name = "test.tmx") {
    return TmxMapInfo::create(text.data(), text.size(), kDir, name);
}

std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the
        // neighbouring bits.
        const uint32_t v =
            uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    // One byte is left over: its 8 bits fill one digit and part of a second, and two '=' complete
    // the group. A single byte 1 gives v = 65536, digits 0 and 16, so "AQ==".
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    return out;
}

// The buffer starts at zlib's worst-case size. compress2 replaces size with the length really
// written, and the string is cut to that.
std::string zlibOf(const std::string& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A zlib stream of 1 GiB of zeros in about 1 MB: the full-flushed deflate block of 1 MiB of
// zeros repeated 1024 times (each block starts without history, so all are alike). It never
// ends; the reader must stop long before.
std::string zlibBomb() {
    // Zeroed allocator fields make deflateInit use zlib's default allocation functions.
    z_stream s{};
    deflateInit(&s, 9);
    std::string zeros(1 << 20, '\0');
    // The extra 64 bytes leave room for the flush marker, so one deflate call can write the whole
    // block.
    std::string block(deflateBound(&s, uLong(zeros.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(zeros.data());
    s.avail_in = uInt(zeros.size());
    s.next_out = reinterpret_cast<Bytef*>(block.data());
    s.avail_out = uInt(block.size());
    // A full flush also ends on a byte boundary, which is what lets copies of the block be joined
    // as plain bytes.
    deflate(&s, Z_FULL_FLUSH);
    block.resize(block.size() - s.avail_out);
    deflateEnd(&s);
    // The two-byte zlib header may appear only once, at the start, so it is split from the part
    // that gets repeated.
    const std::string header = block.substr(0, 2);
    const std::string body = block.substr(2);
    std::string bomb = header;
    bomb.reserve(2 + body.size() * 1024);
    for (int i = 0; i < 1024; ++i) {
        bomb += body;
    }
    return bomb;
}

// The layer stays 2×2 whatever size mapAttrs gives, so matching data holds 4 gids, or 2 × 2 × 4 =
// 16 decoded bytes. The arguments are inserted as raw XML without escaping.
std::string mapText(const std::string& mapAttrs, const std::string& tileset,
                    const std::string& data, const std::string& objects = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" "
           "orientation=\"orthogonal\" " +
           mapAttrs + ">\n" + tileset +
           "\n <layer id=\"1\" name=\"l\" width=\"2\" height=\"2\">\n" + data + "\n </layer>\n" +
           objects + "</map>\n";
}

const std::string kSize = "width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"";
const std::string kTileset = " <tileset firstgid=\"1\" source=\"tilesets/terrain.tsx\"/>";
const std::string kCsv = "<data encoding=\"csv\">1,2,3,4</data>";

class TmxReaderTest : public ::testing::Test {
  protected:
    void TearDown() override { stage::AutoreleasePool::drain(); }
};

TEST_F(TmxReaderTest, EditorMapWithExternalTilesetsAndEveryEncoding) {
    TmxMapInfo* map = parse(readFixture("ortho.tmx"), "ortho.tmx");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 6);
    EXPECT_EQ(map->height, 4);
    EXPECT_EQ(map->properties["title"], "fixture");
    EXPECT_EQ(map->app, "");
    ASSERT_EQ(map->tilesets.size(), 2u);

    // In another folder: its image resolved against the .tsx, margin and spacing applied.
    const tmx::Tileset& terrain = *map->tilesets[0];
    EXPECT_EQ(terrain.imagePath, kDir + "/images/terrain.png");
    EXPECT_EQ(terrain.tileCount, 8u);
    // An origin of 11 is no multiple of the tile width 8, so this tile fails if margin and spacing
    // are ignored.
    const tmx::TileImage* six = terrain.rectForGid(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->frame.origin.x, 11.f);
    EXPECT_EQ(six->frame.origin.y, 11.f);
    EXPECT_EQ(six->source.size.width, 8.f);
    // Beside the map: an image collection, one image per tile.
    const tmx::Tileset& props = *map->tilesets[1];
    EXPECT_EQ(props.columns, 0);
    // The flip bit makes the number far larger than any real gid, so it has to be masked off
    // before the tileset is looked up.
    EXPECT_EQ(map->tilesetForGid(10 | tmx::kFlipHorizontal), &props);
    ASSERT_NE(props.rectForGid(10), nullptr);
    EXPECT_EQ(props.rectForGid(10)->imageName, kDir + "/images/barrel.png");
    EXPECT_EQ(props.rectForGid(10)->frame.size.height, 16.f);

    // zlib, gzip, raw base64, CSV and a layer inside a group with its offset.
    ASSERT_EQ(map->layers.size(), 5u);
    // Gids are stored row by row: in a map 6 wide, index 7 is column 1 of row 1, and the expected
    // value is 1 + 2 % 8 = 3.
    EXPECT_EQ(map->layers[0].gids[7], 1u + (1 + 1) % 8);
    // Layer gids keep their flip bits, unlike the object gids checked below.
    EXPECT_EQ(map->layers[1].gids[3], 1u | tmx::kFlipHorizontal | tmx::kFlipDiagonal);
    EXPECT_EQ(map->layers[2].gids[8], 5u);
    EXPECT_EQ(map->layers[2].opacity, 0.5f);
    // Index 23 is the last of 6 × 4 = 24 cells, so this also shows that the list was read to its
    // end.
    EXPECT_EQ(map->layers[3].gids[23], 8u);
    EXPECT_EQ(map->layers[4].name, "inner");
    EXPECT_EQ(map->layers[4].offset.x, 2.f);
    EXPECT_EQ(map->layers[4].offset.y, -2.f);

    // Objects: the group's offset added, the flag bits masked, the editor's empty anchory
    // read as 1, templates without a gid kept with gid 0, visible="0" read.
    ASSERT_EQ(map->objectGroups.size(), 1u);
    const auto& objects = map->objectGroups[0].objects;
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].info.x, 5);
    EXPECT_EQ(objects[0].info.y, 32);
    EXPECT_EQ(objects[0].info.gid, 9);
    const tmx::ObjectInfo& loop = objects[1].info;
    EXPECT_EQ(loop.gid, 10);
    EXPECT_EQ(loop.x, 21);
    EXPECT_EQ(loop.loopCountX, 3);
    EXPECT_EQ(loop.loopCountY, 2);
    EXPECT_TRUE(loop.loopFlipX);
    EXPECT_FALSE(loop.loopFlipY);
    EXPECT_EQ(loop.anchorX, 0.5f);
    EXPECT_EQ(loop.anchorY, 1.f);
    EXPECT_TRUE(loop.visible);
    EXPECT_EQ(objects[2].info.gid, 0);
    EXPECT_EQ(objects[2].attributes.at("template"), "crate.tx");
    EXPECT_EQ(objects[2].info.anchorX, 0.f);
    EXPECT_FALSE(objects[3].info.visible);
}

TEST_F(TmxReaderTest, IsometricMapIsRead) {
    TmxMapInfo* map = parse(readFixture("iso.tmx"), "iso.tmx");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->orientation, tmx::Orientation::Isometric);
    EXPECT_EQ(map->pixelSize().width, 48.f);
    EXPECT_EQ(map->pixelSize().height, 24.f);
    EXPECT_EQ(map->tilesets[0]->imagePath, kDir + "/images/terrain.png");
}

// Each refused map fails with one error line naming the file and the reason; the reader
// works as before afterwards.
TEST_F(TmxReaderTest, RefusedAndHostileMapsFailClearly) {
    const std::string bomb = base64(zlibBomb());
    // Deflate shrinks zeros by at most about 1032 to 1, so 1 GiB becomes about 1.04 MB, or 1.39 MB
    // in base64. The bounds confirm that the bomb is small to hold but was really built.
    EXPECT_GT(bomb.size(), 1000000u);
    EXPECT_LT(bomb.size(), 2000000u);
    // The name is both passed to the reader and searched for in its error line; reason is a
    // fragment of the expected message, so the wording around it may vary.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // The payload cases sit close to the valid 16 bytes. "short zlib" unpacks to 12, while
    // "damaged zlib" packs the full 16 but keeps 6 bytes of the stream. "truncated base64" has 21
    // characters, and a remainder of one cannot encode a byte; "short base64" is well formed but
    // holds 12 bytes, three gids. 4294967296 is 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"staggered.tmx", readFixture("staggered.tmx"), "orientation \"staggered\""},
        {"hexagonal.tmx", readFixture("hexagonal.tmx"), "orientation \"hexagonal\""},
        {"infinite.tmx", readFixture("infinite.tmx"), "infinite"},
        {"zstd.tmx", readFixture("zstd.tmx"), "compression \"zstd\""},
        {"xmltiles.tmx", readFixture("xmltiles.tmx"), "<tile> elements"},
        {"not xml", "<map", "not a TMX map"},
        {"wide",
         mapText("width=\"100000\" height=\"100000\" tilewidth=\"8\" tileheight=\"8\"", kTileset,
                 kCsv),
         "beyond"},
        {"no data", mapText(kSize, kTileset, ""), "has no data"},
        {"tile 0",
         mapText("width=\"2\" height=\"2\" tilewidth=\"0\" tileheight=\"8\"", kTileset, kCsv),
         "tile size 0"},
        {"tileset tile 0",
         mapText(kSize, " <tileset firstgid=\"1\" tilewidth=\"0\" tileheight=\"8\"/>", kCsv),
         "tile size 0"},
        {"bomb",
         mapText(kSize, kTileset,
                 "<data encoding=\"base64\" compression=\"zlib\">" + bomb + "</data>"),
         "more than width × height × 4"},
        {"short zlib",
         mapText(kSize, kTileset,
                 "<data encoding=\"base64\" compression=\"zlib\">" +
                     base64(zlibOf(std::string(12, '\1'))) + "</data>"),
         "fewer than width × height × 4"},
        {"damaged zlib",
         mapText(kSize, kTileset,
                 "<data encoding=\"base64\" compression=\"zlib\">" +
                     base64(zlibOf(std::string(16, '\1')).substr(0, 6)) + "</data>"),
         "damaged or ends short"},
        {"truncated base64",
         mapText(kSize, kTileset, "<data encoding=\"base64\">AQAAAAEAAAABAAAAAQAAA</data>"),
         "bad base64"},
        {"short base64",
         mapText(kSize, kTileset, "<data encoding=\"base64\">AQAAAAEAAAABAAAA</data>"),
         "does not hold width × height"},
        {"bad CSV", mapText(kSize, kTileset, "<data encoding=\"csv\">1,2,x,4</data>"),
         "bad character"},
        {"CSV short", mapText(kSize, kTileset, "<data encoding=\"csv\">1,2,3</data>"), "fewer"},
        {"CSV long", mapText(kSize, kTileset, "<data encoding=\"csv\">1,2,3,4,5</data>"), "more"},
        {"CSV 33 bits", mapText(kSize, kTileset, "<data encoding=\"csv\">1,2,3,4294967296</data>"),
         "beyond 32 bits"},
        {"missing tsx", mapText(kSize, " <tileset firstgid=\"1\" source=\"nowhere.tsx\"/>", kCsv),
         "cannot read tileset"},
        {"huge tileset",
         mapText(kSize,
                 " <tileset firstgid=\"1\" name=\"big\" tilewidth=\"1\" tileheight=\"1\">"
                 "<image source=\"a.png\" width=\"100000\" height=\"100000\"/></tileset>",
                 kCsv),
         "more than 65536 tiles"},
    };
    for (const Case& c : cases) {
        // Capturing covers this one parse, so the line count below is not mixed with output from
        // other cases or from the good map.
        platform::logCaptureStart();
        EXPECT_EQ(parse(c.text, c.name), nullptr) << c.name;
        const auto lines = platform::logCaptureStop();
        // Must be an ASSERT, since lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].text.find(c.reason), std::string::npos)
            << c.name << ": " << lines[0].text;
        EXPECT_NE(lines[0].text.find(c.name), std::string::npos) << lines[0].text;
        // A good map is parsed after each refusal to show that no state from the failed one is
        // left behind.
        EXPECT_NE(parse(readFixture("ortho.tmx")), nullptr) << "after " << c.name;
    }
}

// Values real maps carry beyond the small fields, and tilesets that would divide by zero.
TEST_F(TmxReaderTest, OutOfRangeValuesAreSaturatedAndOddTilesetsRead) {
    const std::string objects =
        " <objectgroup id=\"2\" name=\"o\">\n"
        "  <object id=\"1\" gid=\"2147483655\" x=\"1e9\" y=\"-1e9\" width=\"70000.5\" "
        "height=\"nan\" loopcountx=\"0\" loopcounty=\"100000\"/>\n"
        "  <object id=\"2\" gid=\"4294967295\" x=\"3\" y=\"4\"/>\n"
        " </objectgroup>\n";
    // The first tileset has a margin larger than its image height (20 - 30 is negative), so no
    // tile fits. The second is a collection with zero columns whose image states no size.
    const std::string tilesets =
        " <tileset firstgid=\"1\" name=\"margins\" tilewidth=\"8\" tileheight=\"8\" margin=\"30\" "
        "spacing=\"900\"><image source=\"x.png\" width=\"40\" height=\"20\"/></tileset>\n"
        " <tileset firstgid=\"100\" name=\"collection\" tilewidth=\"8\" tileheight=\"8\" "
        "columns=\"0\"><tile id=\"0\"><image source=\"c.png\"/></tile></tileset>";
    platform::logCaptureStart();
    // Gids 1 to 4 point into the tileset that ends up without tiles, and the map must still be
    // read.
    TmxMapInfo* map = parse(mapText(kSize, tilesets, kCsv, objects));
    platform::logCaptureStop();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->tilesets[0]->tileImages.empty());
    EXPECT_EQ(map->tilesets[1]->rectForGid(100)->frame.size.width, 0.f);
    const tmx::ObjectInfo& a = map->objectGroups[0].objects[0].info;
    // 2147483655 is 2^31 + 7: the top bit is a flip flag, and masking it leaves 7.
    EXPECT_EQ(a.gid, 7);
    // Positions and sizes stop at the signed 16-bit limits instead of wrapping, and a size that is
    // not a number becomes 0.
    EXPECT_EQ(a.x, 32767);
    EXPECT_EQ(a.y, -32768);
    EXPECT_EQ(a.width, 32767);
    EXPECT_EQ(a.height, 0);
    // A loop count of 0 is raised to 1, and 100000 stops at the unsigned 16-bit limit.
    EXPECT_EQ(a.loopCountX, 1);
    EXPECT_EQ(a.loopCountY, 65535);
    EXPECT_EQ(map->objectGroups[0].objects[1].info.gid, 65535);  // 0x0FFFFFFF saturated
}

}  // namespace
