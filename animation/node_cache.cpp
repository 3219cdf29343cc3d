// The node factory's caches: resources a project's subtrees will need are warmed when the
// project loads (also for nodes that are built later, on demand) and given back together when
// the project's parsed data is released.

#include <map>
#include <set>
#include <string>

#include "animation/detail/node_cache.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "particles/particle_builder.h"
#include "sprite_animation/sa_sprite.h"

namespace AnimationBuilder {
namespace {

// Per project: sprite-animation file id → file name.
std::map<const Json::Value*, std::map<int, std::string>> g_CacheSpriteAnimeFileMap;
// Per project: the particle file names it uses.
std::map<const Json::Value*, std::set<std::string>> g_CacheParticleFileMap;

}  // namespace

void AnimationBuilderNode::cacheJsonTree(const Json::Value* projectJson,
                                         const Json::Value* nodeJson) {
    if (nodeJson == nullptr) {
        return;
    }
    const Json::Value& attrs = getObject(*nodeJson, "attrs");
    if (detail::isNonEmpty(attrs)) {
        const detail::NodeKind* kind = detail::findNodeKind(getString(*nodeJson, "type", ""));
        if (kind != nullptr && kind->warm != nullptr) {
            kind->warm(projectJson, *nodeJson, attrs);
        }
        // Atlases of image objects, whatever the kind.
        detail::warmImageAtlas(getObject(attrs, "image"), *nodeJson, projectJson);
    }
    for (const Json::Value& child : getArray(*nodeJson, "children")) {
        cacheJsonTree(projectJson, &child);
    }
}

void AnimationBuilderNode::cacheSpriteAnimeJson(const Json::Value* projectJson, const char* file,
                                                int id) {
    if (file == nullptr) {
        return;
    }
    // An id already recorded keeps its first file.
    g_CacheSpriteAnimeFileMap[projectJson].emplace(id, file);
}

const Json::Value* AnimationBuilderNode::cacheParticleFile(const Json::Value* projectJson,
                                                           const char* file) {
    if (file == nullptr) {
        return nullptr;
    }
    if (file[0] == '/') {
        ++file;
    }
    // One reference per project and file, given back with the project's parsed data.
    if (!g_CacheParticleFileMap[projectJson].insert(file).second) {
        return nullptr;
    }
    return ParticleBuilder::ParticleBuilderManager::cacheParticleFile(file);
}

void AnimationBuilderNode::releaseCacheJsonTree(const Json::Value* projectJson) {
    releaseCacheSpriteAnimeJson(projectJson);
    releasecacheParticleFile(projectJson);
}

void AnimationBuilderNode::releaseCacheSpriteAnimeJson(const Json::Value* projectJson) {
    const auto it = g_CacheSpriteAnimeFileMap.find(projectJson);
    if (it == g_CacheSpriteAnimeFileMap.end()) {
        return;
    }
    for (const auto& [id, file] : it->second) {
        SpriteAnimation::SASprite::releaseCacheSpriteAnimeFile(file.c_str(), id);
    }
    g_CacheSpriteAnimeFileMap.erase(it);
}

void AnimationBuilderNode::releasecacheParticleFile(const Json::Value* projectJson) {
    const auto it = g_CacheParticleFileMap.find(projectJson);
    if (it == g_CacheParticleFileMap.end()) {
        return;
    }
    for (const std::string& name : it->second) {
        ParticleBuilder::ParticleBuilderManager::releaseCacheParticleFile(name);
    }
    g_CacheParticleFileMap.erase(it);
}

namespace detail {

std::map<int, std::string> cachedSpriteAnimeFiles(const Json::Value* projectJson) {
    const auto it = g_CacheSpriteAnimeFileMap.find(projectJson);
    return it != g_CacheSpriteAnimeFileMap.end() ? it->second : std::map<int, std::string>();
}

std::set<std::string> cachedParticleFiles(const Json::Value* projectJson) {
    const auto it = g_CacheParticleFileMap.find(projectJson);
    return it != g_CacheParticleFileMap.end() ? it->second : std::set<std::string>();
}

}  // namespace detail
}  // namespace AnimationBuilder
