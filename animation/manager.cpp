#include "animation/manager.h"

#include "animation/node.h"
#include "sprite_animation/uv_cache_loader.h"

namespace AnimationBuilder {

std::unordered_map<std::string, AnimationBuilderNodeRoot*>& AnimationBuilderManager::_anime() {
    static std::unordered_map<std::string, AnimationBuilderNodeRoot*> map;
    return map;
}

std::unordered_map<const AnimationBuilderNodeRoot*, std::string>&
AnimationBuilderManager::_nodeRootMap() {
    static std::unordered_map<const AnimationBuilderNodeRoot*, std::string> map;
    return map;
}

std::unordered_map<std::string, AnimationBuilderManager::JsonMapData>&
AnimationBuilderManager::_jsonMap() {
    static std::unordered_map<std::string, JsonMapData> map;
    return map;
}

AnimationBuilderNodeRoot* AnimationBuilderManager::getAnimeData(const char* layerName) {
    if (layerName == nullptr) {
        return nullptr;
    }
    const auto it = _anime().find(layerName);
    return it == _anime().end() ? nullptr : it->second;
}

const char* AnimationBuilderManager::getLayerName(const AnimationBuilderNodeRoot* root) {
    const auto it = _nodeRootMap().find(root);
    return it == _nodeRootMap().end() ? nullptr : it->second.c_str();
}

bool AnimationBuilderManager::addLayer(const std::string& layerName,
                                       AnimationBuilderNodeRoot* root) {
    if (!_anime().emplace(layerName, root).second) {
        return false;
    }
    _nodeRootMap()[root] = layerName;
    return true;
}

void AnimationBuilderManager::removeLayer(const AnimationBuilderNodeRoot* root) {
    const auto it = _nodeRootMap().find(root);
    if (it == _nodeRootMap().end()) {
        return;
    }
    _anime().erase(it->second);
    _nodeRootMap().erase(it);
}

const Json::Value* AnimationBuilderManager::addParsedJson(const std::string& fileName,
                                                          Json::Value* json,
                                                          const std::string& date) {
    auto [it, added] = _jsonMap().emplace(fileName, JsonMapData{json, date, 1});
    if (!added) {
        delete json;
    }
    return it->second.json;
}

void AnimationBuilderManager::releaseJson(const Json::Value* json, bool force) {
    if (json == nullptr) {
        return;
    }
    auto& map = _jsonMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.json != json) {
            continue;
        }
        if (--it->second.count <= 0 && (!_keepJsonCache || force)) {
            SpriteAnimation::UVCacheLoader::releasePackerJson(*json);
            AnimationBuilderNode::releaseCacheJsonTree(json);
            delete it->second.json;
            map.erase(it);
        }
        return;
    }
}

void AnimationBuilderManager::setDefaultFont(const char* font, bool fromScript) {
    if (_isSetDefaultFontFromJS && !fromScript) {
        return;
    }
    _defaultFont = font != nullptr ? font : "";
    _isSetDefaultFontFromJS = fromScript;
}

}  // namespace AnimationBuilder
