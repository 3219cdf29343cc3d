#pragma once
// AnimationBuilderManager: the process-wide entry to the animation runtime. All state is
// static. It keeps the loaded layers by name, the parse cache of project JSON shared between
// layers of one file, and the runtime-wide settings.
// GL thread only.

#include <json/value.h>

#include <string>
#include <unordered_map>

namespace AnimationBuilder {

class AnimationBuilderNodeRoot;

class AnimationBuilderManager {
  public:
    struct JsonMapData {
        Json::Value* json = nullptr;  // owned
        std::string date;
        int count = 0;
    };

    // The layer's root, or null (also for a null name).
    static AnimationBuilderNodeRoot* getAnimeData(const char* layerName);
    // The name under which the root is registered, or null.
    static const char* getLayerName(const AnimationBuilderNodeRoot* root);
    // Enters / takes out a layer (the map owns nothing by this alone). False when a layer of
    // that name exists.
    static bool addLayer(const std::string& layerName, AnimationBuilderNodeRoot* root);
    static void removeLayer(const AnimationBuilderNodeRoot* root);

    // Enters a parsed project (owned from here) under its file name with count 1. An entry
    // already present stays unchanged and `json` is deleted; returns the JSON in the cache.
    static const Json::Value* addParsedJson(const std::string& fileName, Json::Value* json,
                                            const std::string& date);
    // Counts one layer fewer for the entry holding `json` (none: nothing); at 0 and not kept
    // (or force), releases what the project cached and deletes the JSON.
    static void releaseJson(const Json::Value* json, bool force);
    static size_t getParsedAbprojCount() { return _jsonMap().size(); }
    static void setKeepJsonCache(bool keep) { _keepJsonCache = keep; }

    static void setIsRemoveCallbackWhenLayerDestroyed(bool on) {
        _isRemoveCallbackWhenLayerDestroyed = on;
    }
    static bool isRemoveCallbackWhenLayerDestroyed() { return _isRemoveCallbackWhenLayerDestroyed; }
    static void setIsAntiAliasDefault(bool on) { _isAntiAliasDefault = on; }
    static bool getIsAntiAliasDefault() { return _isAntiAliasDefault; }
    static void setIsTextAntiAliasDefault(bool on) { _isTextAntiAliasDefault = on; }
    static bool getIsTextAntiAliasDefault() { return _isTextAntiAliasDefault; }
    static void setIsEnableFiltering(bool on) { _isEnableFiltering = on; }
    static bool getIsEnableFiltering() { return _isEnableFiltering; }
    // Ignored when a font was set from script before and this call is not from script.
    static void setDefaultFont(const char* font, bool fromScript);
    static const std::string& getDefaultFont() { return _defaultFont; }

  private:
    static std::unordered_map<std::string, AnimationBuilderNodeRoot*>& _anime();
    static std::unordered_map<const AnimationBuilderNodeRoot*, std::string>& _nodeRootMap();
    static std::unordered_map<std::string, JsonMapData>& _jsonMap();

    static inline std::string _defaultFont;
    static inline bool _isSetDefaultFontFromJS = false;
    static inline bool _isAntiAliasDefault = true;
    static inline bool _isTextAntiAliasDefault = true;
    static inline bool _isEnableFiltering = true;
    static inline bool _isRemoveCallbackWhenLayerDestroyed = false;
    static inline bool _keepJsonCache = false;
};

}  // namespace AnimationBuilder
