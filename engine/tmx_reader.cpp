// Parsing of TMX map text into TmxMapInfo (tinyxml2).

#include <tinyxml2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/detail/tmx_tile_data.h"
#include "engine/file_utils.h"
#include "engine/tmx_map_info.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "stage";
using tinyxml2::XMLElement;

// Converts without the undefined behaviour of casting a double that lies outside T's range.
// Fractions are cut toward zero: as int16_t, 2.9 gives 2 and 70000 gives 32767. NaN, which
// strtod() can return for the text "nan", gives 0.
template <typename T>
T saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= double(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    if (value >= double(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return T(value);
}

const char* attr(const XMLElement* e, const char* name) {
    const char* value = e->Attribute(name);
    return value == nullptr ? "" : value;
}

// A leading number is enough, so "12px" gives 12. The fallback is returned when the attribute is
// absent, empty or does not start with a number.
double number(const XMLElement* e, const char* name, double fallback) {
    const char* text = e->Attribute(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? fallback : value;
}

int integer(const XMLElement* e, const char* name, int fallback) {
    return saturate<int>(number(e, name, fallback));
}

// A gid as the file writes it: unsigned 32-bit, flags included.
uint32_t rawGid(const XMLElement* e) {
    const char* text = e->Attribute("gid");
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    // integer() would saturate at 2147483647 and lose the flags in the top bits. Read this way,
    // "2147483653" stays 0x80000005, which is gid 5 flipped horizontally.
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Text without digits and values beyond 32 bits both become 0, the empty gid.
    return end == text || value > 0xFFFFFFFFull ? 0 : uint32_t(value);
}

// "sets/a.tsx" gives "sets"; a path without a slash gives an empty directory, which resolve()
// treats as the resource root.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// name resolved against dir; "/name" against the resource root. "." and ".." steps are
// folded so that one file gets one name.
std::string resolve(const std::string& dir, const std::string& name) {
    std::string joined;
    bool absolute = false;
    if (!name.empty() && name[0] == '/') {
        joined = name.substr(1);
    } else {
        joined = dir.empty() ? name : dir + "/" + name;
        absolute = !dir.empty() && dir[0] == '/';  // a directory given as a full path
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The piece behind the last slash is handled too, after which start is size() + 1 and the loop
    // ends. Empty pieces and "." are dropped, so "maps//./a.png" becomes "maps/a.png".
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) {
            slash = joined.size();
        }
        const std::string part = joined.substr(start, slash - start);
        if (part == "..") {
            // A ".." takes back the step before it: "../a.png" against "maps/one" gives
            // "maps/a.png". With no step left to take back it is kept, so a path leading above the
            // root does not turn into a different file below it.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    // The leading slash of a full path was split off as an empty piece and dropped above, so it
    // has to be put back here.
    std::string out = absolute ? "/" : "";
    for (const std::string& part : parts) {
        if (!out.empty() && out != "/") {
            out += '/';
        }
        out += part;
    }
    return out;
}

// Reads the first <properties> child only and adds to out. When a name occurs twice, the later
// value replaces the earlier one.
void readProperties(const XMLElement* owner, std::map<std::string, std::string>& out) {
    const XMLElement* list = owner->FirstChildElement("properties");
    if (list == nullptr) {
        return;
    }
    for (const XMLElement* p = list->FirstChildElement("property"); p != nullptr;
         p = p->NextSiblingElement("property")) {
        const char* value = p->Attribute("value");
        if (value == nullptr) {
            value = p->GetText();  // multi-line strings are written as the element's text
        }
        out[attr(p, "name")] = value == nullptr ? "" : value;
    }
}

// Holds the state of one parse: the map being filled, the file name for log lines and the running
// tile total. When a method returns false, the reason has been logged and the map may be partly
// filled, so create() has to drop it. files_ is a reference, so the caller's reader must outlive
// this object.
class Reader {
  public:
    Reader(TmxMapInfo& map, const std::string& fileName, const tmx::FileReader& files)
        : map_(map), fileName_(fileName), files_(files) {}

    bool readMap(const XMLElement* root, const std::string& dir);

  private:
    // Returns false so that a caller can log the reason and give up in one statement.
    bool refuse(const std::string& reason) {
        MOX_LOGE(kTag, "stage::TmxMapInfo::create(): \"%s\": %s", fileName_.c_str(),
                 reason.c_str());
        return false;
    }
    bool readTileset(const XMLElement* e, const std::string& dir);
    bool readTilesetBody(const XMLElement* e, const std::string& dir, tmx::Tileset& tileset);
    bool readLayer(const XMLElement* e, const Point& offset);
    void readObjectGroup(const XMLElement* e, const Point& offset);
    bool readLayers(const XMLElement* parent, const std::string& dir, const Point& offset);

    TmxMapInfo& map_;
    std::string fileName_;
    const tmx::FileReader& files_;
    // Tiles of the layers met so far, those inside groups included; readLayer() checks it against
    // kMaxMapTiles before it decodes anything.
    uint64_t totalTiles_ = 0;
};

// The map's own attributes come first because readLayer() falls back to the map's width and height
// for a layer that gives none.
bool Reader::readMap(const XMLElement* root, const std::string& dir) {
    const std::string orientation = attr(root, "orientation");
    if (orientation == "isometric") {
        map_.orientation = tmx::Orientation::Isometric;
    } else if (!orientation.empty() && orientation != "orthogonal") {
        return refuse("orientation \"" + orientation + "\" is not supported");
    }
    if (integer(root, "infinite", 0) != 0) {
        return refuse("infinite maps are not supported");
    }
    map_.width = integer(root, "width", 0);
    map_.height = integer(root, "height", 0);
    map_.tileWidth = integer(root, "tilewidth", 0);
    map_.tileHeight = integer(root, "tileheight", 0);
    // The sign tests must stay in front of the product: cast to unsigned, a negative size would
    // become a huge number. 64 bits hold the product of any two ints, so 2048 × 2048 passes and
    // 2049 × 2048 is refused without overflow.
    if (map_.width < 1 || map_.height < 1 ||
        uint64_t(map_.width) * uint64_t(map_.height) > tmx::kMaxLayerTiles) {
        return refuse("map size " + std::to_string(map_.width) + " × " +
                      std::to_string(map_.height) + " is empty or beyond " +
                      std::to_string(tmx::kMaxLayerTiles) + " tiles");
    }
    if (map_.tileWidth < 1 || map_.tileHeight < 1 || map_.tileWidth > tmx::kMaxTileSide ||
        map_.tileHeight > tmx::kMaxTileSide) {
        return refuse("tile size " + std::to_string(map_.tileWidth) + " × " +
                      std::to_string(map_.tileHeight) + " is out of range");
    }
    map_.app = attr(root, "app");
    readProperties(root, map_.properties);
    // Only tilesets directly below the root are read, in file order, and the first one that fails
    // refuses the whole map.
    for (const XMLElement* e = root->FirstChildElement("tileset"); e != nullptr;
         e = e->NextSiblingElement("tileset")) {
        if (!readTileset(e, dir)) {
            return false;
        }
    }
    // This walks the same children a second time; elements that are no kind of layer, such as the
    // tilesets just read, are skipped there.
    return readLayers(root, dir, Point(0.f, 0.f));
}

// Offsets add up on the way down: a layer with offsetx 5 in a group with offsetx 10 gets 15. Tile
// layers and object groups go into separate lists of the map, so the order within each kind is
// kept, but not how the two kinds were interleaved. Elements of other kinds are ignored.
bool Reader::readLayers(const XMLElement* parent, const std::string& dir, const Point& offset) {
    for (const XMLElement* e = parent->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const std::string kind = e->Name();
        const Point own(offset.x + float(number(e, "offsetx", 0)),
                        offset.y + float(number(e, "offsety", 0)));
        if (kind == "layer") {
            if (!readLayer(e, own)) {
                return false;
            }
        } else if (kind == "objectgroup") {
            readObjectGroup(e, own);
        } else if (kind == "group") {
            if (!readLayers(e, dir, own)) {
                return false;
            }
        }
    }
    return true;
}

// The first gid is taken from the map's element even when the rest comes from a .tsx file, because
// it depends on the tileset's place in this map. The tileset joins the map only after its body was
// read in full.
bool Reader::readTileset(const XMLElement* e, const std::string& dir) {
    auto tileset = std::make_unique<tmx::Tileset>();
    const double firstGid = number(e, "firstgid", 1);
    // The upper bound is 0x0FFFFFFF, the largest id that leaves the four flag bits free.
    if (firstGid < 1 || firstGid > double(~tmx::kFlagMask)) {
        return refuse("tileset firstgid out of range");
    }
    tileset->firstGid = uint32_t(firstGid);
    const char* source = e->Attribute("source");
    if (source != nullptr) {
        const std::string path = resolve(dir, source);
        std::string text;
        const bool read = files_ ? files_(path, text) : FileUtils::instance().readFile(path, text);
        if (!read) {
            return refuse("cannot read tileset \"" + path + "\"");
        }
        tinyxml2::XMLDocument doc;
        if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS ||
            doc.RootElement() == nullptr || std::strcmp(doc.RootElement()->Name(), "tileset")) {
            return refuse("tileset \"" + path + "\" is not a TSX file");
        }
        // Image names in a .tsx are relative to that file, so its own directory is passed on: for
        // "sets/a.tsx" the image "a.png" becomes "sets/a.png", wherever the map lies.
        if (!readTilesetBody(doc.RootElement(), directoryOf(path), *tileset)) {
            return false;
        }
    } else if (!readTilesetBody(e, dir, *tileset)) {
        return false;
    }
    map_.tilesets.push_back(std::move(tileset));
    return true;
}

// Handles both a <tileset> embedded in the map and the root of a .tsx file. Grid entries are made
// first when the tileset has an image; tiles with images of their own come second and may replace
// grid entries.
bool Reader::readTilesetBody(const XMLElement* e, const std::string& dir, tmx::Tileset& ts) {
    ts.name = attr(e, "name");
    ts.tileWidth = integer(e, "tilewidth", 0);
    ts.tileHeight = integer(e, "tileheight", 0);
    if (ts.tileWidth < 1 || ts.tileHeight < 1 || ts.tileWidth > tmx::kMaxTileSide ||
        ts.tileHeight > tmx::kMaxTileSide) {
        return refuse("tileset \"" + ts.name + "\" has tile size " + std::to_string(ts.tileWidth) +
                      " × " + std::to_string(ts.tileHeight));
    }
    ts.spacing = std::max(0, integer(e, "spacing", 0));
    ts.margin = std::max(0, integer(e, "margin", 0));
    // -1 stands for an absent attribute. For tilecount this differs from a written 0, which is
    // taken at its word and yields no grid tiles.
    const int columns = integer(e, "columns", -1);
    const int tileCount = integer(e, "tilecount", -1);
    if (const XMLElement* o = e->FirstChildElement("tileoffset")) {
        ts.tileOffset = Point(float(number(o, "x", 0)), float(number(o, "y", 0)));
    }
    readProperties(e, ts.properties);
    if (const XMLElement* image = e->FirstChildElement("image")) {
        ts.imageSource = attr(image, "source");
        ts.imagePath = ts.imageSource.empty() ? std::string() : resolve(dir, ts.imageSource);
        ts.imageWidth = std::max(0, integer(image, "width", 0));
        ts.imageHeight = std::max(0, integer(image, "height", 0));
    }
    if (!ts.imagePath.empty()) {
        // Grid tiles: cells of the tileset image, left to right, top to bottom.
        const int stepX = ts.tileWidth + ts.spacing;
        const int stepY = ts.tileHeight + ts.spacing;
        // A written column count wins over the computed one. The spacing is added once because the
        // last column has none behind it: a 256 pixel wide image with margin 1, spacing 2 and 32
        // pixel tiles gives (256 - 2 + 2) / 34 = 7 columns. The rows follow the same rule.
        int cols = columns > 0         ? columns
                   : ts.imageWidth > 0 ? (ts.imageWidth - 2 * ts.margin + ts.spacing) / stepX
                                       : 0;
        int rows = ts.imageHeight > 0 ? (ts.imageHeight - 2 * ts.margin + ts.spacing) / stepY : 0;
        // A written tilecount wins over columns times rows. The product is formed in 64 bits
        // because it can exceed an int.
        int64_t count = tileCount >= 0 ? tileCount : int64_t(std::max(cols, 0)) * rows;
        if (cols <= 0 || count <= 0) {
            MOX_LOGW(kTag, "stage::TmxMapInfo::create(): \"%s\": tileset \"%s\" has no whole tile",
                     fileName_.c_str(), ts.name.c_str());
            count = 0;
            // The tileset stays in the map without grid entries instead of refusing it. Its column
            // count becomes 1 because 0 marks an image collection.
            cols = 1;
        }
        if (count > int64_t(tmx::kMaxTilesetTiles)) {
            return refuse("tileset \"" + ts.name + "\" has more than " +
                          std::to_string(tmx::kMaxTilesetTiles) + " tiles");
        }
        ts.columns = cols;
        ts.tileCount = uint32_t(count);
        for (uint32_t id = 0; id < ts.tileCount; ++id) {
            tmx::TileImage& tile = ts.tileImages[id];
            // With 32 pixel tiles, margin 1, spacing 2 and 7 columns, id 9 is column 2 in row 1,
            // so its frame starts at (69, 35).
            tile.frame = Rect(float(ts.margin + int64_t(id % uint32_t(cols)) * stepX),
                              float(ts.margin + int64_t(id / uint32_t(cols)) * stepY),
                              float(ts.tileWidth), float(ts.tileHeight));
            tile.source = Rect(0.f, 0.f, float(ts.tileWidth), float(ts.tileHeight));
        }
    }
    // Tiles with images of their own (image collections).
    uint32_t own = 0;
    for (const XMLElement* t = e->FirstChildElement("tile"); t != nullptr;
         t = t->NextSiblingElement("tile")) {
        const XMLElement* image = t->FirstChildElement("image");
        const double id = number(t, "id", -1);
        // Tiles without an image, without an id or with an id out of range are passed over; they
        // do not refuse the map. An absent id arrives here as -1.
        if (image == nullptr || id < 0 || id >= double(~tmx::kFlagMask)) {
            continue;
        }
        if (++own > tmx::kMaxTilesetTiles) {
            return refuse("tileset \"" + ts.name + "\" has more than " +
                          std::to_string(tmx::kMaxTilesetTiles) + " tiles");
        }
        // Creates the entry or, when the grid already made one for this id, returns that one,
        // whose name, frame and source are then overwritten.
        tmx::TileImage& tile = ts.tileImages[uint32_t(id)];
        tile.imageName = resolve(dir, attr(image, "source"));
        const float w = float(std::max(0, integer(image, "width", 0)));
        const float h = float(std::max(0, integer(image, "height", 0)));
        tile.frame = Rect(0.f, 0.f, w, h);
        tile.source = Rect(0.f, 0.f, w, h);
    }
    // For an image collection the count is the number of accepted <tile> elements, not the highest
    // id plus one: ids may have gaps, so tileCount is no bound for local ids.
    if (ts.imagePath.empty()) {
        ts.columns = 0;
        ts.tileCount = own;
    }
    return true;
}

// Everything is checked before the data is decoded, because the decoder needs the exact number of
// gids to expect. The layer is added to the map only after decoding succeeded, so a listed layer
// has its gids.
bool Reader::readLayer(const XMLElement* e, const Point& offset) {
    tmx::TileLayer layer;
    layer.name = attr(e, "name");
    layer.width = integer(e, "width", map_.width);
    layer.height = integer(e, "height", map_.height);
    layer.opacity = float(number(e, "opacity", 1));
    layer.visible = integer(e, "visible", 1) != 0;
    layer.offset = offset;
    readProperties(e, layer.properties);
    // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
    // values; the next test then refuses them.
    const uint64_t count = uint64_t(std::max(layer.width, 0)) * uint64_t(std::max(layer.height, 0));
    if (layer.width < 1 || layer.height < 1 || count > tmx::kMaxLayerTiles) {
        return refuse("layer \"" + layer.name + "\" size " + std::to_string(layer.width) + " × " +
                      std::to_string(layer.height) + " is empty or beyond " +
                      std::to_string(tmx::kMaxLayerTiles) + " tiles");
    }
    // Each layer was limited just above, so the sum cannot wrap. Four layers of the largest size
    // fit exactly, and one more tile refuses the map. Invisible layers count as well.
    totalTiles_ += count;
    if (totalTiles_ > tmx::kMaxMapTiles) {
        return refuse("layers hold more than " + std::to_string(tmx::kMaxMapTiles) + " tiles");
    }
    const XMLElement* data = e->FirstChildElement("data");
    if (data == nullptr) {
        return refuse("layer \"" + layer.name + "\" has no data");
    }
    // Tested separately so that the log names the real cause: GetText() below finds no text when
    // the first child is an element.
    if (data->FirstChildElement("chunk") != nullptr) {
        return refuse("layer \"" + layer.name + "\" is stored in chunks (infinite map)");
    }
    const std::string encoding = attr(data, "encoding");
    const std::string compression = attr(data, "compression");
    tmx::detail::Encoding enc;
    if (encoding == "csv") {
        enc = tmx::detail::Encoding::Csv;
    } else if (encoding == "base64") {
        enc = tmx::detail::Encoding::Base64;
    } else if (encoding.empty()) {
        return refuse("layer \"" + layer.name + "\" is stored as <tile> elements");
    } else {
        return refuse("layer \"" + layer.name + "\" has unknown encoding \"" + encoding + "\"");
    }
    tmx::detail::Compression comp = tmx::detail::Compression::None;
    if (compression == "zlib") {
        comp = tmx::detail::Compression::Zlib;
    } else if (compression == "gzip") {
        comp = tmx::detail::Compression::Gzip;
    } else if (!compression.empty()) {
        return refuse("layer \"" + layer.name + "\" has unsupported compression \"" + compression +
                      "\"");
    }
    // A compression attribute on CSV data refuses the layer; it is not silently ignored.
    if (comp != tmx::detail::Compression::None && enc != tmx::detail::Encoding::Base64) {
        return refuse("layer \"" + layer.name + "\" is compressed without base64");
    }
    const char* text = data->GetText();
    // GetText() returns null for an empty element, which strlen() must not be given.
    if (text == nullptr) {
        text = "";
    }
    std::string error;
    // count is at most kMaxLayerTiles here, so narrowing it to size_t loses nothing. The gids are
    // written straight into the layer.
    if (!tmx::detail::decodeTileData(text, std::strlen(text), enc, comp, size_t(count), layer.gids,
                                     error)) {
        return refuse("layer \"" + layer.name + "\": " + error);
    }
    map_.layers.push_back(std::move(layer));
    return true;
}

// Returns nothing because no content of an object group refuses the map: unreadable numbers take
// their defaults and values out of range are saturated.
void Reader::readObjectGroup(const XMLElement* e, const Point& offset) {
    tmx::ObjectGroup group;
    group.name = attr(e, "name");
    group.offset = offset;
    readProperties(e, group.properties);
    for (const XMLElement* o = e->FirstChildElement("object"); o != nullptr;
         o = o->NextSiblingElement("object")) {
        tmx::Object object;
        // All attributes are kept as text, so owners can still read those that ObjectInfo has no
        // field for, or the exact value of those it rounds.
        for (const tinyxml2::XMLAttribute* a = o->FirstAttribute(); a != nullptr; a = a->Next()) {
            object.attributes[a->Name()] = a->Value();
        }
        readProperties(o, object.properties);
        tmx::ObjectInfo& info = object.info;
        // The coordinate is cut to whole pixels before the offset is added, and the sum is cut
        // again: x 10.7 with offset 0.5 gives 10, where adding first would give 11.
        info.x = saturate<int16_t>(std::trunc(number(o, "x", 0)) + offset.x);
        info.y = saturate<int16_t>(std::trunc(number(o, "y", 0)) + offset.y);
        // The flip flags are lost here; the raw gid with its flags remains in attributes as text.
        info.gid = saturate<uint16_t>(tmx::gidOf(rawGid(o)));
        info.width = saturate<int16_t>(number(o, "width", 0));
        info.height = saturate<int16_t>(number(o, "height", 0));
        // Cut first, then raised to at least 1: "2.7" gives 2, and "0", "0.5" or a negative count
        // gives 1.
        info.loopCountX = saturate<uint16_t>(std::max(1.0, std::trunc(number(o, "loopcountx", 1))));
        info.loopCountY = saturate<uint16_t>(std::max(1.0, std::trunc(number(o, "loopcounty", 1))));
        info.loopFlipX = integer(o, "loopflipx", 0) != 0;
        info.loopFlipY = integer(o, "loopflipy", 0) != 0;
        info.anchorX = float(number(o, "anchorx", 0));
        info.anchorY = float(number(o, "anchory", 1));
        // Only the first character is looked at: text starting with '0' hides the object, and any
        // other start leaves it visible.
        info.visible = attr(o, "visible")[0] != '0';
        group.objects.push_back(std::move(object));
    }
    map_.objectGroups.push_back(std::move(group));
}

}  // namespace

TmxMapInfo* TmxMapInfo::create(const char* xml, size_t size, const std::string& resourceDirectory,
                               const std::string& fileName, const tmx::FileReader& reader) {
    if (xml == nullptr) {
        MOX_LOGE(kTag, "stage::TmxMapInfo::create(): \"%s\": no text", fileName.c_str());
        return nullptr;
    }
    // The document lives only as long as this call. The map stays valid after it because names,
    // attributes and properties are copied into its own strings.
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml, size) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr ||
        std::strcmp(doc.RootElement()->Name(), "map") != 0) {
        MOX_LOGE(kTag, "stage::TmxMapInfo::create(): \"%s\": not a TMX map", fileName.c_str());
        return nullptr;
    }
    auto* map = new TmxMapInfo();
    Reader parser(*map, fileName, reader);
    // The directory goes through resolve() as well, so its "." and ".." steps are folded before
    // file names are joined to it.
    if (!parser.readMap(doc.RootElement(), resolve(resourceDirectory, ""))) {
        // Gives back the new object's own reference, and with it whatever had been read before the
        // refusal.
        map->release();
        return nullptr;
    }
    // The caller receives no reference of its own and must retain the map to keep it.
    map->autorelease();
    return map;
}

}  // namespace stage
