#pragma once
// AnimationBuilderManager: the process-wide entry to the animation runtime. All state is
// static. It keeps the loaded layers by name (and owns their roots), the parse cache of project
// JSON shared between layers of one file, the per-frame update of every layer and of the render
// nodes that asked for one, and the runtime-wide settings.
//
// A parsed project stays valid for as long as any layer built from it exists: when a file is
// loaded again with a changed date while one older layer still uses its parse, that parse leaves
// the cache by name but lives on until its last layer is removed.
// GL thread only.

#include <json/value.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/types.h"

namespace GL2 {
class NodeBase;
}

namespace AnimationBuilder {

class AnimationBuilderController;
class AnimationBuilderNode;
class AnimationBuilderNodeRoot;
class AnimationBuilderPlayerCallbackBase;

class AnimationBuilderManager {
  public:
    struct JsonMapData {
        Json::Value* json = nullptr;  // owned
        std::string date;
        int count = 0;
    };

    static const char* ABRuntimeVersion() { return "2.1.4-20140612_0-0.05-0.06"; }

    // ---- Layers ---------------------------------------------------------------------------

    // Loads jsonText as the layer layerName under parentRenderNode, reporting to controller.
    // With a fileName the parse is shared with other layers of that file. False for a null
    // text, a name in use (the existing layer stays) or text that does not parse.
    static bool setJsonData(const char* layerName, const char* jsonText,
                            AnimationBuilderController* controller, GL2::NodeBase* parentRenderNode,
                            const char* fileName);
    // The layer's root, or null (also for a null name).
    static AnimationBuilderNodeRoot* getAnimeData(const char* layerName);
    // The node at the space-separated path in the layer, or null.
    static AnimationBuilderNode* getAnimationBuilderNode(const char* layerName, const char* path);
    // The name under which the root is registered, or null.
    static const char* getLayerName(const AnimationBuilderNodeRoot* root);
    static const std::unordered_map<std::string, AnimationBuilderNodeRoot*>& getLayerMap() {
        return _anime();
    }
    // Deletes the layer's root (nothing without the layer) and drops unused textures. A layer
    // removed by one of its own actions during its frame update leaves the map at once and is
    // deleted when that update returns.
    static void removeData(const char* layerName);
    static void removeAllLayer();
    static void destroy() { removeAllLayer(); }

    // ---- Parse cache ----------------------------------------------------------------------

    // Enters a parsed project (owned from here) under its file name with count 1. An entry
    // already present stays unchanged and `json` is deleted; returns the JSON in the cache.
    static const Json::Value* addParsedJson(const std::string& fileName, Json::Value* json,
                                            const std::string& date);
    // Counts one layer fewer for the parse `json` (not a cached parse: nothing); at 0 and not
    // kept (or force), releases what the project cached and deletes the JSON.
    static void releaseJson(const Json::Value* json, bool force);
    // Adds / subtracts one from the file's count; the new count, 0 without an entry.
    static int incParsedJsonRef(const char* fileName);
    static int decParsedJsonRef(const char* fileName);
    static const std::unordered_map<std::string, JsonMapData>& getParsedJsonChacheMap() {
        return _jsonMap();
    }
    static size_t getParsedAbprojCount() { return _jsonMap().size(); }
    // Kept entries stay cached at count 0 until released with force.
    static void setKeepJsonCache(bool keep) { _keepJsonCache = keep; }
    static bool isKeepJsonCache() { return _keepJsonCache; }
    // The project's bitmap fonts stay in the file cache while the project does.
    static void addFntCache(const Json::Value* projectJson, const char* fntFile);
    static void releaseFntCache(const Json::Value* projectJson);
    // The text from the first "\"date\"" up to (not including) the next '}'; empty without.
    static std::string dateFingerprint(const char* text);

    // ---- Frame update ---------------------------------------------------------------------

    // Once per frame, dt in seconds: unless suspended, every layer's onUpdate(dt) and every
    // listed render node's update(total milliseconds); always the requested sound effects.
    static void updateFrame(float dt);
    static void suspendUpdate() { _isSuspendUpdate = true; }
    static void resumeUpdate() { _isSuspendUpdate = false; }
    static bool isSuspendUpdate() { return _isSuspendUpdate; }
    // The per-frame update list (duplicates allowed; remove takes the first occurrence).
    static void addUpdate(GL2::NodeBase* node);
    static void removeUpdate(GL2::NodeBase* node);
    static size_t getUpdateCount() { return _updateGL2List().size(); }
    static float getPassedTime() { return _passedTime; }
    static uint64_t getMillisecond() { return _totalMillisecond; }
    // The engine scheduler's time scale (scales every update's dt, this one's too).
    static void setUpdateTimeSpeed(float speed);
    static float getUpdateTimeSpeed();
    // Makes render nodes reach the update list (done by setJsonData as well).
    static void installHooks();

    // ---- Play and edit by name (false / null when the layer or node is missing) -----------

    static bool play(const char* layerName, const char* tag, const char* node, LoopFlag loop,
                     AnimationBuilderPlayerCallbackBase* callback, float delay,
                     const char* trackingId, float speed);
    static bool playFrame(float from, float to, const char* layerName, const char* tag,
                          const char* node, LoopFlag loop,
                          AnimationBuilderPlayerCallbackBase* callback, float delay,
                          const char* trackingId, float speed);
    static bool setFrame(float frame, const char* layerName, const char* node, bool clearTag);
    static int getFrame(const char* layerName, const char* node);
    static bool stop(const char* layerName, const char* node);
    static bool isPlay(const char* layerName, const char* node);
    static bool suspend(const char* layerName, const char* node);
    static bool isSuspend(const char* layerName, const char* node);
    static bool resume(const char* layerName, const char* node);

    // ---- Node tree edits ------------------------------------------------------------------

    // A copy of the node at path, built from its own JSON, named "<name>\n<n>" with n from a
    // counter shared by all layers (1 for the first copy), made visible and moved under the
    // node at parentPath (null or not found: the layer root), whose find cache is cleared
    // first. Null when the layer, the node or its JSON is missing. Owned by its new parent.
    static AnimationBuilderNode* duplicateNode(const char* layerName, const char* path,
                                               const char* parentPath);
    // Hangs the node's render node under the parent node's (layers may differ); false when
    // either node is missing.
    static bool setVisualParent(const char* layerName, const char* node,
                                const char* parentLayerName, const char* parentNode);
    // A childName beginning with "*": every visual child of the node goes; otherwise the node
    // of that name found on the node's visual tree, when its visual parent is the node. False
    // when the layer, the node or such a child is missing.
    static bool removeVisualChild(const char* childName, const char* layerName, const char* node);
    // The topmost hit-testable node under the point (design units, top-left origin) in the
    // last drawn frame, its rectangle in outRect; null when none.
    static AnimationBuilderNode* getHitNode(const TPoint<float>& point, TRect<float>& outRect);

    // ---- Settings -------------------------------------------------------------------------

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
    static void setIsEnableTouchEvent(bool on) { _isEnableTouchEvent = on; }
    static bool isEnableTouchEvent() { return _isEnableTouchEvent; }
    static void setIsEnableScreenTouchEvent(bool on);
    static bool isEnableScreenTouchEvent() { return _isEnableScreenTouchEvent; }
    // Ignored when a font was set from script before and this call is not from script.
    static void setDefaultFont(const char* font, bool fromScript);
    static const std::string& getDefaultFont() { return _defaultFont; }
    static void setImageRootPath(const char* path) { _imageRootPath = path != nullptr ? path : ""; }
    static const std::string& getImageRootPath() { return _imageRootPath; }

  private:
    static std::unordered_map<std::string, AnimationBuilderNodeRoot*>& _anime();
    static std::unordered_map<const AnimationBuilderNodeRoot*, std::string>& _nodeRootMap();
    static std::unordered_map<std::string, JsonMapData>& _jsonMap();
    // Parses that left the cache by name while layers still use them.
    static std::vector<JsonMapData>& _retiredJson();
    static std::unordered_map<const Json::Value*, std::vector<std::string>>& _bitmapFontMap();
    static std::vector<GL2::NodeBase*>& _updateGL2List();
    static AnimationBuilderNodeRoot* _createRoot(const char* layerName, const Json::Value* json,
                                                 AnimationBuilderController* controller,
                                                 GL2::NodeBase* parentRenderNode,
                                                 const char* fileName);
    static void _freeJson(const Json::Value* json);
    static void _deleteRoot(AnimationBuilderNodeRoot* root);
    static AnimationBuilderNode* _find(const char* layerName, const char* node,
                                       AnimationBuilderNodeRoot** root);

    static inline int _duplicateNumbler = 0;
    // The root whose onUpdate runs, and whether it was removed meanwhile.
    static inline AnimationBuilderNodeRoot* _updatingRoot = nullptr;
    static inline bool _removedWhileUpdating = false;
    static inline float _passedTime = 0.f;
    static inline uint64_t _totalMillisecond = 0;
    static inline std::string _defaultFont;
    static inline std::string _imageRootPath;
    static inline bool _isSetDefaultFontFromJS = false;
    static inline bool _isAntiAliasDefault = true;
    static inline bool _isTextAntiAliasDefault = true;
    static inline bool _isEnableFiltering = true;
    static inline bool _isEnableTouchEvent = false;
    static inline bool _isEnableScreenTouchEvent = false;
    static inline bool _isSuspendUpdate = false;
    static inline bool _isRemoveCallbackWhenLayerDestroyed = false;
    static inline bool _keepJsonCache = false;
};

}  // namespace AnimationBuilder
