/*
 * Shares parsed tile maps by path and counts their users. getTMXMapInfo() either raises the count
 * of an existing record or parses the text and stores a new one; releaseTMXMapInfo() lowers the
 * count and takes the record apart with the last user. Each successful get needs one release with
 * the same path.
 */
#include "render/tmx_map_info_cache.h"

#include <cstring>

#include "animation/file_cache.h"
#include "engine/texture.h"
#include "engine/tmx_map_info.h"
#include "platform/log.h"
#include "render/texture_cache.h"

namespace GL2 {

// Callers hold pointers to these records. Insertions and rehashing leave an unordered_map's
// elements in place, so a pointer stays valid until its record is erased.
std::unordered_map<std::string, TMXMapInfoCache::TMXMapInfo> TMXMapInfoCache::_TMXMapInfoMap;

TMXMapInfoCache::TMXMapInfo* TMXMapInfoCache::getTMXMapInfo(const char* path, const char* xml) {
    if (path == nullptr) {
        return nullptr;
    }
    auto it = _TMXMapInfoMap.find(path);
    if (it != _TMXMapInfoMap.end()) {
        if (it->second.userCount == UINT16_MAX) {
            // The count cannot go higher; sharing further would free the map under a user.
            MOX_LOGE("GL2", "GL2::TMXMapInfoCache::getTMXMapInfo(): \"%s\" has 65535 users", path);
            return nullptr;
        }
        ++it->second.userCount;
        return &it->second;
    }
    const std::string key = path;
    const size_t slash = key.rfind('/');
    // A bare file name lives in the resource root itself.
    const std::string directory = slash == std::string::npos ? std::string() : key.substr(0, slash);
    auto readThroughFileCache = [](const std::string& name, std::string& out) {
        unsigned size = 0;
        const char* bytes =
            AnimationBuilder::FileCache::sharedFileCache()->readFile(name.c_str(), &size);
        if (bytes == nullptr) {
            return false;
        }
        // Copied with its length, so the parser does not depend on how long the file cache keeps
        // its buffer.
        out.assign(bytes, size);
        return true;
    };
    // xml matters only on this first load; for a cached path it is not looked at.
    stage::TmxMapInfo* info = stage::TmxMapInfo::create(xml, xml == nullptr ? 0 : std::strlen(xml),
                                                        directory, key, readThroughFileCache);
    if (info == nullptr) {
        return nullptr;
    }
    // This reference is the record's own, given back by the last releaseTMXMapInfo(). The record
    // is inserted only now, so a failed parse leaves no empty entry.
    info->retain();
    TMXMapInfo& record = _TMXMapInfoMap[key];
    record.path = key;
    record.mapInfo = info;
    record.userCount = 1;
    return &record;
}

void TMXMapInfoCache::releaseTMXMapInfo(const char* path) {
    if (path == nullptr) {
        return;
    }
    auto it = _TMXMapInfoMap.find(path);
    if (it == _TMXMapInfoMap.end()) {
        return;
    }
    if (it->second.userCount > 1) {
        --it->second.userCount;
        return;
    }
    // The order matters: the tile textures are reached through the map info, so they go first.
    // Erasing comes last and frees the kept JSON; path may point into the record and is not read
    // after that.
    releaseTexture(it->second.mapInfo);
    it->second.mapInfo->release();
    _TMXMapInfoMap.erase(it);
}

void TMXMapInfoCache::releaseTexture(stage::TmxMapInfo* mapInfo) {
    if (mapInfo == nullptr) {
        return;
    }
    for (const auto& tileset : mapInfo->tilesets) {
        if (!tileset || tileset->texture() != nullptr) {
            continue;  // an atlas texture belongs to the kept JSON values
        }
        for (auto& [id, tile] : tileset->tileImages) {
            if (tile.texture != nullptr) {
                TextureCache::releaseTexture(tile.texture);
                // Cleared so that a second pass over the same map does not release the texture
                // again.
                tile.texture = nullptr;
            }
        }
    }
}

TMXMapInfoCache::TMXMapInfo* TMXMapInfoCache::find(const char* path) {
    auto it = _TMXMapInfoMap.find(path == nullptr ? "" : path);
    return it == _TMXMapInfoMap.end() ? nullptr : &it->second;
}

}  // namespace GL2
