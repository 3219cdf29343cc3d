// The process-wide cache of sprite-animation files behind SASprite.
#include <memory>
#include <vector>

#include "animation/json_reader.h"
#include "platform/log.h"
#include "sprite_animation/json_loader.h"
#include "sprite_animation/path.h"
#include "sprite_animation/sa_sprite.h"
#include "sprite_animation/sprite_action_map.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {
constexpr const char* kTag = "SpriteAnimation";
}

// Incremented before use, so the first file gets 1. An index is not handed out again after its
// file is released, so an old one finds nothing instead of another file.
int SASprite::g_saGlobalIndex = 0;

std::unordered_map<std::string, int>& SASprite::g_saIndexMap() {
    // The map is allocated once and not destroyed at exit, so a node torn down during static
    // destruction can still give back its file.
    static auto* map = new std::unordered_map<std::string, int>();
    return *map;
}

std::unordered_map<int, SASprite::CacheEntry>& SASprite::g_saAnimationMap() {
    static auto* map = new std::unordered_map<int, CacheEntry>();
    return *map;
}

std::unique_ptr<SpriteActionMap> SASprite::_parse(const Json::Value& document, const char* path,
                                                  bool loadTexture) {
    // With "assetPath" (any value) names resolve against the content folder, else against
    // the file's own folder.
    Path<256> base(document.isObject() && document.isMember("assetPath") ? "Content/" : path);
    // Without a "/" there is no folder to resolve names against. A path of 256 characters or more
    // also ends here, because Path holds it as empty.
    if (base.fileName() == nullptr) {
        return nullptr;
    }
    // Atlases are needed only while the frames are built; the frames keep their own texture
    // references. Keys point into the document, which outlives this function's use of them.
    std::vector<std::unique_ptr<UVLoader>> loaders;
    AtlasMap atlases;
    const Json::Value& files = getArray(getObject(document, "imageList"), "file");
    for (const Json::Value& entry : files) {
        const char* image = getValueString(entry);
        // An image listed twice loads its atlas once. One whose atlas failed is not in the map, so
        // a repeated entry tries again.
        if (*image == '\0' || atlases.count(ConstString(image)) != 0) {
            continue;
        }
        // Each entry starts from a fresh copy because the replacements edit the path in place. For
        // the file sa/hero/hero.json and the image ../tex/a.png, the steps give
        // sa/hero/../tex/a.png, then sa/hero/../tex/a.json, and after normalizing sa/tex/a.json.
        Path<256> atlasPath(base.c_str());
        if (atlasPath.replaceFileName(image) == nullptr ||
            atlasPath.replaceExtension("json") == nullptr) {
            MOX_LOGW(kTag, "SpriteAnimation::SASprite::_parse(): %s: no atlas path for %s", path,
                     image);
            continue;
        }
        atlasPath.normalizePath();
        auto loader = std::make_unique<UVLoader>(loadTexture);
        if (!loader->load(atlasPath.c_str())) {
            MOX_LOGW(kTag, "SpriteAnimation::SASprite::_parse(): %s: atlas %s not loaded", path,
                     atlasPath.c_str());
            continue;
        }
        // The map holds a plain pointer while loaders owns the object. Moving the unique_ptr, or
        // growing the vector, does not move the loader itself, so the pointer stays good until
        // this function returns.
        atlases.emplace(ConstString(image), loader.get());
        loaders.push_back(std::move(loader));
    }
    return SpriteActionMap::build(document, atlases, kDurationScale, path);
}

int SASprite::cacheSpriteAnimeFile(const char* path, bool addReference, bool loadTexture) {
    if (path == nullptr || *path == '\0') {
        return -1;
    }
    auto& indexes = g_saIndexMap();
    auto& files = g_saAnimationMap();
    // The path is compared exactly as given, so a leading "/" would make a separate entry;
    // SASprite drops it before calling. On a hit loadTexture has no effect, since the file keeps
    // the frames built by its first load.
    if (const auto found = indexes.find(path); found != indexes.end()) {
        const int index = found->second;
        if (addReference) {
            if (const auto entry = files.find(index); entry != files.end()) {
                ++entry->second.count;
            }
        }
        return index;
    }
    JsonLoader loader;
    // A failed load returns before either map is touched, so the next request for the path tries
    // the file again.
    if (!loader.load(path)) {
        MOX_LOGE(kTag, "SpriteAnimation::SASprite::cacheSpriteAnimeFile(): %s not loaded", path);
        return -1;
    }
    const int index = ++g_saGlobalIndex;
    indexes.emplace(path, index);
    // Every index handed out has an entry, also for a file without actions, so that the
    // release of its holders forgets it.
    CacheEntry entry;
    entry.count = 1;
    entry.map = _parse(loader.document(), path, loadTexture);
    if (entry.map == nullptr) {
        MOX_LOGW(kTag, "SpriteAnimation::SASprite::cacheSpriteAnimeFile(): %s has no actions",
                 path);
    }
    files.emplace(index, std::move(entry));
    return index;
}

void SASprite::releaseCacheSpriteAnimeFile(const char* path, int index) {
    auto& files = g_saAnimationMap();
    const auto entry = files.find(index);
    if (entry == files.end()) {
        return;
    }
    // With a preload and two nodes on one file the count is 3, and only the third release gets
    // past this check.
    if (--entry->second.count > 0) {
        return;
    }
    files.erase(entry);  // destroys the actions, releasing their textures
    auto& indexes = g_saIndexMap();
    if (path != nullptr) {
        // The index must match too, so that a wrong path cannot drop another file's entry.
        // Releasing index 3 under a path cached as 4 leaves that path alone, and the sweep below
        // removes the one mapped to 3.
        if (const auto found = indexes.find(path);
            found != indexes.end() && found->second == index) {
            indexes.erase(found);
            return;
        }
    }
    // A holder that names another path still drops the index it was given.
    std::erase_if(indexes, [index](const auto& item) { return item.second == index; });
}

int SASprite::getCacheReferenceCount(int index) {
    const auto& files = g_saAnimationMap();
    const auto entry = files.find(index);
    return entry == files.end() ? 0 : entry->second.count;
}

int SASprite::getCachedIndex(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    const auto& indexes = g_saIndexMap();
    const auto found = indexes.find(path);
    return found == indexes.end() ? -1 : found->second;
}

// Null means either an unknown index or a file without actions. The call takes no reference, so
// the returned map lasts only while some holder keeps the file cached.
const SpriteActionMap* SASprite::getCachedActionMap(int index) {
    const auto& files = g_saAnimationMap();
    const auto entry = files.find(index);
    return entry == files.end() ? nullptr : entry->second.map.get();
}

size_t SASprite::getCachedFileCount() {
    return g_saAnimationMap().size();
}

}  // namespace AnimationBuilder::SpriteAnimation
