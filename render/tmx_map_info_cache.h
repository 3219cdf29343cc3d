#pragma once
// Parsed tile maps shared between the "tiled" render nodes that show them, keyed by the map's
// path: the first node of a path parses the map, later ones take the same record, and the
// last one to go gives the map and its per-tile textures back.
//
// A record keeps the JSON values of the tileset atlases its first node loaded (the tileset
// texture resolver appends them), so that they live as long as the map.
//
// GL thread only; the cache is not locked.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace stage {
class TmxMapInfo;
}

namespace GL2 {

class TMXMapInfoCache {
  public:
    TMXMapInfoCache() = delete;

    struct TMXMapInfo {
        std::string path;
        stage::TmxMapInfo* mapInfo = nullptr;  // one reference held
        uint16_t userCount = 0;
        // Stable addresses: loaders key their cache entries by them.
        std::vector<std::unique_ptr<Json::Value>> keptJson;
    };

    // The record of path with its user count raised by one; a path not cached yet is parsed
    // from xml (a zero-terminated map text) against the directory of path (the text up to
    // its last "/"; the resource root when it has none), its .tsx files read through the file
    // cache. Null (logged by the reader) when the text is not a readable map; nothing is
    // cached then. A record with 65535 users gives null (logged) rather than overflow.
    static TMXMapInfo* getTMXMapInfo(const char* path, const char* xml);
    // One user less; the last gives back the per-tile textures, the map info and the kept
    // JSON values and removes the record. Unknown paths are ignored.
    static void releaseTMXMapInfo(const char* path);
    // Gives back the per-tile textures of the tilesets without a tileset texture.
    static void releaseTexture(stage::TmxMapInfo* mapInfo);

    // For tests: the record of path without changing it, or null.
    static TMXMapInfo* find(const char* path);

  private:
    static std::unordered_map<std::string, TMXMapInfo> _TMXMapInfoMap;
};

}  // namespace GL2
