// Animation sub-commands for layers, the project and file caches and runtime settings.

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "world/mox_world.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::getBool;
using AnimationBuilder::getFloat;
using AnimationBuilder::getInt;
using AnimationBuilder::ParticleBuilder::ParticleBuilderNode;

namespace {

// Drops one slash at most, so "/form.json" and "form.json" give the same cache key. The path must
// not be null; an empty one stays empty.
std::string withoutLeadingSlash(const char* path) {
    return path[0] == '/' ? std::string(path + 1) : std::string(path);
}

// The cache key that holds json, or null.
const std::string* cacheKeyOf(const Json::Value* json) {
    // Finds the entry by the address of its JSON, not by its content. The result points at the
    // map's own key, so it must be used before that entry is released.
    for (const auto& [key, data] : AnimationBuilderManager::getParsedJsonChacheMap()) {
        if (data.json == json) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace

void createLayer(const Param& p) {
    const Json::Value& step = *p.params;
    // Counted before the names are checked, so a step lacking "abproj" or "layer" still lowers the
    // count. The file cache itself stays until the stream ends, and this load can still use it.
    if (getBool(step, "decFileCache", false)) {
        --WebViewBridge::_fileCacheRefCounter;
    }
    const char* abproj = memberString(step, "abproj");
    const char* layer = memberString(step, "layer");
    if (abproj == nullptr || layer == nullptr) {
        return;
    }
    // The reply names the project's file, unless that name starts with a digit.
    const char* slash = std::strrchr(abproj, '/');
    // Only the first step to write a reply is named: "/form.json" gives "C:form.json", while
    // "/data/12.json" or a path without a slash leaves the reply as it was.
    if (p.result->empty() && slash != nullptr &&
        std::isdigit(static_cast<unsigned char>(slash[1])) == 0) {
        *p.result = std::string("C:") + (slash + 1);
    }
    const std::string key = withoutLeadingSlash(abproj);
    bool keepRef = false;
    // When both keys are present "useParsedJsonCache" decides, even if it is false.
    const char* flagKey = step.isMember("useParsedJsonCache") ? "useParsedJsonCache"
                          : step.isMember("incJsonCacheRef")  ? "incJsonCacheRef"
                                                              : nullptr;
    if (flagKey != nullptr) {
        keepRef = getBool(step, flagKey, false);
        const auto& map = AnimationBuilderManager::getParsedJsonChacheMap();
        const auto it = map.find(key);
        if (it != map.end()) {
            // For a project already cached, a true flag adds no reference, so repeated steps do
            // not pile them up. A false flag releases an entry whose count is 1; an entry with a
            // higher count stays and is shared.
            if (keepRef) {
                keepRef = false;  // already held: no second reference
            } else if (it->second.count == 1) {
                AnimationBuilderManager::releaseJson(it->second.json, false);  // parse anew
            }
        }
    }
    MoxWorld::setAnimationBuilderJson(key.c_str(), layer);
    // Looked up again after the load, and null if no layer came of it; visibility and order are
    // then skipped.
    if (auto* root = AnimationBuilderManager::getAnimeData(layer)) {
        if (step.isMember("isVisible")) {
            root->setVisible(getBool(step, "isVisible", true));
        }
        if (step.isMember("z") && root->getRenderNode() != nullptr) {
            root->getRenderNode()->setZOrder(getInt(step, "z", 0));
        }
    }
    // Done after the load because keepRef is still true only when the key was not in the cache
    // beforehand.
    if (keepRef) {
        AnimationBuilderManager::incParsedJsonRef(key.c_str());
    }
}

void destroyLayer(const Param& p) {
    const Json::Value& step = *p.params;
    const char* layer = memberString(step, "layer");
    if (layer == nullptr) {
        return;
    }
    const bool clearCache = getBool(step, "clearParsedJsonCache", false);
    const bool forced = getBool(step, "forced", false);
    // The JSON pointer is taken before the layer is removed, since afterwards there is no root to
    // ask. It later serves to find the cache entry.
    const auto* root = AnimationBuilderManager::getAnimeData(layer);
    const Json::Value* json = root != nullptr ? root->getJsonData() : nullptr;
    // Written even when no layer of that name exists, but not over an earlier step's reply.
    if (p.result->empty()) {
        *p.result = std::string("D:") + layer;
    }
    // The name "*" stands for all layers. With the count at zero, the file cache is cleaned at the
    // end of the stream unless a later step raises it again.
    if (std::strcmp(layer, "*") == 0) {
        WebViewBridge::_fileCacheRefCounter = 0;
        AnimationBuilderManager::removeAllLayer();
        MoxWorld::controller().removeAllCallback();
        // The entries are copied first so that releaseJson does not run while the map is being
        // walked.
        std::vector<std::pair<const Json::Value*, int>> entries;
        for (const auto& [key, data] : AnimationBuilderManager::getParsedJsonChacheMap()) {
            entries.emplace_back(data.json, data.count);
        }
        for (const auto& [cached, count] : entries) {
            // One release per reference: a count of 3 gives three calls. An entry with no
            // references is released only when "forced" is set.
            if (count > 0) {
                for (int i = 0; i < count; ++i) {
                    AnimationBuilderManager::releaseJson(cached, forced);
                }
            } else if (forced) {
                AnimationBuilderManager::releaseJson(cached, true);
            }
        }
        return;
    }
    AnimationBuilderManager::removeData(layer);
    if (json == nullptr) {
        return;
    }
    const std::string* key = cacheKeyOf(json);
    if (key == nullptr) {
        return;
    }
    // Read before anything is released, and it decides which branch applies. With
    // "clearParsedJsonCache", a count of 1 is dropped and the JSON released, while at 2 the entry
    // stays for its other holder. An entry nobody holds goes only when "forced" is set.
    const int count = AnimationBuilderManager::getParsedJsonChacheMap().at(*key).count;
    if (clearCache && count == 1) {
        AnimationBuilderManager::decParsedJsonRef(key->c_str());
        AnimationBuilderManager::releaseJson(json, forced);
    } else if (forced && count <= 0) {
        AnimationBuilderManager::releaseJson(json, true);
    }
}

// Writes the stream's shared layer name, so it affects the steps that follow. Without "layer" the
// current one stays.
void changeCurrentLayer(const Param& p) {
    if (const char* layer = memberString(*p.params, "layer")) {
        *p.currentLayer = layer;
    }
}

// Keeps the file cache past the end of this stream; a later createLayer with "decFileCache" takes
// the count back.
void incFileCache(const Param&) {
    ++WebViewBridge::_fileCacheRefCounter;
}

// Cleans nothing by itself: later steps still find the cached files, and an incFileCache after
// this one keeps them.
void releaseFileCache(const Param&) {
    WebViewBridge::_fileCacheRefCounter = 0;
}

void setScissor(const Param& p) {
    const Json::Value& step = *p.params;
    const char* layer = memberString(step, "layer");
    auto* root = AnimationBuilderManager::getAnimeData(layer);
    if (root == nullptr) {
        return;
    }
    // A step without "rect" sets four zeros rather than keeping the present scissor.
    const stage::Rect rect = AnimationBuilder::getRect(step, "rect", stage::Rect(0, 0, 0, 0));
    root->setScissor({rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

void setABOptions(const Param& p) {
    const Json::Value& step = *p.params;
    // Touched only when the key is present, so an options step without it leaves the setting
    // alone.
    if (step.isMember("removeCallbackWhenLayerDestroyed")) {
        AnimationBuilderManager::setIsRemoveCallbackWhenLayerDestroyed(
            getBool(step, "removeCallbackWhenLayerDestroyed", false));
    }
}

void setUpdateTimeSpeed(const Param& p) {
    AnimationBuilderManager::setUpdateTimeSpeed(getFloat(*p.params, "speed", 1.f));
}

// The manager's clock stops, and so do the particle emitters' own schedulers on every layer.
void suspendAnime(const Param&) {
    AnimationBuilderManager::suspendUpdate();
    pauseAllParticles();
}

// Undoes suspendAnime in the reverse order: the emitters first, then the manager's clock.
void resumeAnime(const Param&) {
    resumeAllParticles();
    AnimationBuilderManager::resumeUpdate();
}

// A step without "isAntiAlias" turns the default on; the two setters below treat a missing flag
// the same way.
void setIsAntiAliasDefault(const Param& p) {
    AnimationBuilderManager::setIsAntiAliasDefault(getBool(*p.params, "isAntiAlias", true));
}

void setIsTextAntiAliasDefault(const Param& p) {
    AnimationBuilderManager::setIsTextAntiAliasDefault(getBool(*p.params, "isAntiAlias", true));
}

void setIsEnableFiltering(const Param& p) {
    AnimationBuilderManager::setIsEnableFiltering(getBool(*p.params, "isFiltering", true));
}

void setDefaultFont(const Param& p) {
    if (const char* font = memberString(*p.params, "font")) {
        AnimationBuilderManager::setDefaultFont(font, true);
    }
}

// Keeps a sub-command name known to the table without giving it an effect.
void doNothing(const Param&) {}

void skipUnbuiltKind(const Param& p) {
    (void)getTargetNode(*p.params, *p.currentLayer, p.baseNode);
}

}  // namespace bridge::detail

// Releases each cached project whose count is zero or less, together with the layers still built
// from it.
void WebViewBridge::clearUnusedJsonCacheForcibly() {
    using AnimationBuilder::AnimationBuilderManager;
    // Collected first because the releases below must not happen while the cache map is walked.
    std::vector<const Json::Value*> unused;
    for (const auto& [key, data] : AnimationBuilderManager::getParsedJsonChacheMap()) {
        if (data.count <= 0) {
            unused.push_back(data.json);
        }
    }
    for (const Json::Value* json : unused) {
        // Several layers may share one project. Their names are copied so that removeData does not
        // run during the walk over the layer map.
        std::vector<std::string> layers;
        for (const auto& [name, root] : AnimationBuilderManager::getLayerMap()) {
            if (root->getJsonData() == json) {
                layers.push_back(name);
            }
        }
        for (const std::string& name : layers) {
            AnimationBuilderManager::removeData(name.c_str());
        }
        // Comes after the layers are gone, since each of them refers to this JSON.
        AnimationBuilderManager::releaseJson(json, true);
    }
}
