#pragma once
// A parsed TMX tile map (the map editor's XML format, version 1.8 and earlier): its tilesets,
// tile layers and object groups, shared by every map node that shows it.
//
// Reading (TmxMapInfo::create):
//   - orthogonal and isometric maps are read; staggered and hexagonal maps, infinite maps
//     (layer data in chunks), zstd-compressed data and layer data written as <tile> elements
//     are refused with one log line naming the file and the reason;
//   - layer data: CSV, or base64 holding little-endian 32-bit gids raw, zlib- or
//     gzip-compressed; it must hold exactly width × height gids (more, fewer, a bad character
//     or a compressed stream that inflates to any other size refuses the map);
//   - external tilesets (<tileset source="x.tsx">) are read through the file reader given;
//     every file name (.tsx, image) is resolved against the directory of the file naming it,
//     and a name starting with "/" against the resource root (the "/" dropped);
//   - layers inside <group> elements are read in document order with the group's offset
//     added; group opacity and visibility are not applied.
//
// Bounds: a layer holds at most kMaxLayerTiles tiles and the whole map kMaxMapTiles; a
// tileset at most kMaxTilesetTiles tile entries; tile sizes must be 1 .. kMaxTileSide. These
// are checked before anything is allocated for them.
//
// Global tile ids: the top four bits of a gid are flags (bit 31 horizontal flip, 30 vertical,
// 29 diagonal, 28 the hexagonal 120° rotation, ignored); tileset look-ups take the gid with
// them masked off. gid 0 is an empty cell.
//
// Units: positions and sizes in map pixels (x right, y down from the map's top-left corner,
// as the file has them). Texture rectangles in texels of the tileset's texture.
//
// Ownership: reference counted (Ref). A tileset holds one reference on its tileset texture
// (setTexture). Tile image entries keep a texture pointer without a reference: whoever sets
// it gives it back (the runtime's map cache does). GL thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace stage {

class Texture;

namespace tmx {

inline constexpr uint32_t kFlipHorizontal = 0x80000000u;
inline constexpr uint32_t kFlipVertical = 0x40000000u;
inline constexpr uint32_t kFlipDiagonal = 0x20000000u;
inline constexpr uint32_t kRotateHexagonal120 = 0x10000000u;
inline constexpr uint32_t kFlagMask = 0xF0000000u;
inline constexpr uint32_t gidOf(uint32_t raw) {
    return raw & ~kFlagMask;
}

inline constexpr uint64_t kMaxLayerTiles = 4u * 1024u * 1024u;  // 2048 × 2048
inline constexpr uint64_t kMaxMapTiles = 16u * 1024u * 1024u;
inline constexpr uint32_t kMaxTilesetTiles = 65536;
inline constexpr int kMaxTileSide = 4096;

enum class Orientation { Orthogonal, Isometric };

// One tile's picture: its image name (empty for tiles cut from the tileset image), the frame
// (rectangle in the texture) and the source (x, y: where the frame sits in the untrimmed tile;
// width, height: the untrimmed size). Grid tiles start with frame = their grid cell and source
// (0, 0, tile width, tile height); tiles of image collections with frame and source (0, 0,
// image width, image height).
struct TileImage {
    std::string imageName;
    Rect frame;
    Rect source;
    Texture* texture = nullptr;
};

class Tileset {
  public:
    ~Tileset();

    std::string name;
    uint32_t firstGid = 1;
    int tileWidth = 0;
    int tileHeight = 0;
    int spacing = 0;
    int margin = 0;
    int columns = 0;  // 0 for image collections
    uint32_t tileCount = 0;
    Point tileOffset;  // x right, y down, in pixels
    // The tileset image as written and resolved against the file naming it (empty for image
    // collections), and its size from the file (0 when not given).
    std::string imageSource;
    std::string imagePath;
    int imageWidth = 0;
    int imageHeight = 0;
    // Tile images by local tile id.
    std::map<uint32_t, TileImage> tileImages;
    // Custom properties of the tileset.
    std::map<std::string, std::string> properties;

    // The tileset texture (retained; null releases); null until set.
    void setTexture(Texture* texture);
    Texture* texture() const { return texture_; }
    // The tile image entry of a global id (flags masked), null when this tileset has none.
    TileImage* rectForGid(uint32_t gid);
    const TileImage* rectForGid(uint32_t gid) const;

  private:
    Texture* texture_ = nullptr;
};

struct TileLayer {
    std::string name;
    int width = 0;
    int height = 0;
    float opacity = 1.f;
    bool visible = true;
    Point offset;  // pixels, y down
    // width × height raw gids (flags included), row by row from the top.
    std::vector<uint32_t> gids;
    std::map<std::string, std::string> properties;
};

// What the runtime reads of an object, from its attributes (besides the standard ones, the
// map editor's custom attributes loopcountx/y, loopflipx/y, anchorx/y). Values beyond a field's
// range are saturated.
struct ObjectInfo {
    int16_t x = 0;  // plus the group's offset
    int16_t y = 0;
    uint16_t gid = 0;  // flags masked; ids beyond 65535 saturate
    int16_t width = 0;
    int16_t height = 0;
    uint16_t loopCountX = 1;  // at least 1
    uint16_t loopCountY = 1;
    bool loopFlipX = false;
    bool loopFlipY = false;
    float anchorX = 0.f;
    float anchorY = 1.f;
    bool visible = true;
};

struct Object {
    // Every attribute of the <object> element, as written.
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> properties;
    ObjectInfo info;
};

struct ObjectGroup {
    std::string name;
    Point offset;
    std::vector<Object> objects;
    std::map<std::string, std::string> properties;
};

// Reads a file by name for the parser (the .tsx files); false when it cannot.
using FileReader = std::function<bool(const std::string& name, std::string& out)>;

}  // namespace tmx

class TmxMapInfo : public Ref {
  public:
    // Parses the map text. resourceDirectory: the directory of the map file ("" for the
    // resource root), against which the map's file names are resolved; fileName names the
    // map in log lines. reader reads .tsx files (the engine's file utilities when empty).
    // Autoreleased; null (logged) when the text is not a readable map.
    static TmxMapInfo* create(const char* xml, size_t size, const std::string& resourceDirectory,
                              const std::string& fileName, const tmx::FileReader& reader = {});

    tmx::Orientation orientation = tmx::Orientation::Orthogonal;
    int width = 0;  // in tiles
    int height = 0;
    int tileWidth = 0;  // in pixels
    int tileHeight = 0;
    // The map's "app" attribute, empty when absent.
    std::string app;
    std::map<std::string, std::string> properties;
    std::vector<std::unique_ptr<tmx::Tileset>> tilesets;  // in file order
    std::vector<tmx::TileLayer> layers;
    std::vector<tmx::ObjectGroup> objectGroups;

    // The tileset holding the global id (flags masked): the one with the greatest first gid
    // not above it. Null for gid 0 or when none does.
    tmx::Tileset* tilesetForGid(uint32_t gid) const;
    // Map size in pixels (orthogonal: width × tile width, height × tile height; isometric:
    // the diamond's bounding box).
    Size pixelSize() const;

  private:
    TmxMapInfo() = default;
};

}  // namespace stage
