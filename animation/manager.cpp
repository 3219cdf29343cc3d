/*
 * Loads project JSON as named layers, advances them once a frame and lets callers play or edit
 * their nodes by name. setJsonData reuses a cached parse or makes a new one, then _createRoot
 * registers the root by name and in a reverse map. The two maps part ways while a layer is being
 * removed: the name goes first, the reverse entry once the root is deleted. Parses are counted by
 * use, and releaseJson frees one when its count runs out. The state is static and unlocked, so
 * calls must stay on one thread.
 */
#include "animation/manager.h"

#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "animation/controller.h"
#include "animation/file_cache.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "audio/audio_manager.h"
#include "platform/log.h"
#include "render/environment.h"
#include "render/node_base.h"
#include "render/runtime_hooks.h"
#include "render/texture_cache.h"
#include "sprite_animation/uv_cache_loader.h"

namespace AnimationBuilder {

// Like the other containers below, this one is built on its first use, so it works whatever the
// order in which static objects are initialised. It holds plain pointers: erasing an entry deletes
// no root.
std::unordered_map<std::string, AnimationBuilderNodeRoot*>& AnimationBuilderManager::_anime() {
    static std::unordered_map<std::string, AnimationBuilderNodeRoot*> map;
    return map;
}

// Besides giving names, this map tells which roots still exist: an entry stays until _deleteRoot
// has deleted the root, and updateFrame tests it before it touches a root.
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

std::vector<AnimationBuilderManager::JsonMapData>& AnimationBuilderManager::_retiredJson() {
    static std::vector<JsonMapData> list;
    return list;
}

// Keyed by the address of the parse, so the entry must go before that parse is deleted; a later
// parse could get the same address and inherit its fonts.
std::unordered_map<const Json::Value*, std::vector<std::string>>&
AnimationBuilderManager::_bitmapFontMap() {
    static std::unordered_map<const Json::Value*, std::vector<std::string>> map;
    return map;
}

// updateFrame calls through these pointers unchecked, so a node has to be taken out before it is
// destroyed.
std::vector<GL2::NodeBase*>& AnimationBuilderManager::_updateGL2List() {
    static std::vector<GL2::NodeBase*> list;
    return list;
}

// ---- Layers --------------------------------------------------------------------------------

std::string AnimationBuilderManager::dateFingerprint(const char* text) {
    if (text == nullptr) {
        return std::string();
    }
    const char* date = std::strstr(text, "\"date\"");
    if (date == nullptr) {
        return std::string();
    }
    const char* close = std::strchr(date, '}');
    if (close == nullptr) {
        return std::string();
    }
    return std::string(date, close);
}

// The caller must have checked that the name is free: emplace would leave an existing entry as it
// is. Both maps are filled before setJsonData builds the tree, so code that runs during the build
// can already find the layer by name or by root.
AnimationBuilderNodeRoot* AnimationBuilderManager::_createRoot(
    const char* layerName, const Json::Value* json, AnimationBuilderController* controller,
    GL2::NodeBase* parentRenderNode, const char* fileName) {
    auto* root = new AnimationBuilderNodeRoot(controller, parentRenderNode, fileName);
    root->setIsAntiAlias(_isAntiAliasDefault);
    _anime().emplace(layerName, root);
    _nodeRootMap()[root] = layerName;
    // A project without a positive version still makes a (treeless) layer.
    root->setJsonData(json);
    return root;
}

bool AnimationBuilderManager::setJsonData(const char* layerName, const char* jsonText,
                                          AnimationBuilderController* controller,
                                          GL2::NodeBase* parentRenderNode, const char* fileName) {
    if (jsonText == nullptr || layerName == nullptr) {
        MOX_LOGE("AnimationBuilder",
                 "AnimationBuilder::AnimationBuilderManager::setJsonData(): no text or name");
        return false;
    }
    if (_anime().count(layerName) != 0) {
        MOX_LOGE("AnimationBuilder",
                 "AnimationBuilder::AnimationBuilderManager::setJsonData(): layer %s exists",
                 layerName);
        return false;
    }
    // Done before the root exists, so that render nodes made while the tree is built can already
    // reach the update list.
    installHooks();
    const std::string date = dateFingerprint(jsonText);
    const bool named = fileName != nullptr && fileName[0] != '\0';
    if (named) {
        const auto it = _jsonMap().find(fileName);
        if (it != _jsonMap().end()) {
            JsonMapData& entry = it->second;
            // The cached parse is shared when the dates match, and also when they differ while two
            // or more layers use it. A changed date with a count of exactly 1 goes on to a fresh
            // parse. Two texts without a date both give an empty fingerprint and so count as
            // equal.
            if (entry.date == date || entry.count != 1) {
                AnimationBuilderNodeRoot* root =
                    _createRoot(layerName, entry.json, controller, parentRenderNode, fileName);
                ++entry.count;
                if (controller != nullptr) {
                    controller->action_layer_created(root);
                }
                return true;
            }
            // The one layer still using the old parse keeps it: it leaves the cache by name and
            // is freed when that layer goes.
            _retiredJson().push_back(entry);
            _jsonMap().erase(it);
        }
    }

    auto parsed = std::make_unique<Json::Value>();
    Json::Reader reader;
    // The last argument tells the reader not to collect comments. On failure the unique_ptr frees
    // the partial value, and no layer has been registered yet.
    if (!reader.parse(jsonText, jsonText + std::strlen(jsonText), *parsed, false)) {
        MOX_LOGE("AnimationBuilder",
                 "AnimationBuilder::AnimationBuilderManager::setJsonData(): %s does not parse: "
                 "%s",
                 layerName, reader.getFormattedErrorMessages().c_str());
        return false;
    }
    const Json::Value* json = parsed.get();
    if (named) {
        // The returned pointer must be used from here on, not the released one: addParsedJson
        // deletes what it is given if the file already has an entry.
        json = addParsedJson(fileName, parsed.release(), date);
    } else {
        // Unnamed text is cached under no file: the layer owns it through a retired entry.
        _retiredJson().push_back(JsonMapData{parsed.release(), date, 1});
    }
    AnimationBuilderNodeRoot* root =
        _createRoot(layerName, json, controller, parentRenderNode, fileName);
    if (controller != nullptr) {
        controller->action_layer_created(root);
    }
    return true;
}

AnimationBuilderNodeRoot* AnimationBuilderManager::getAnimeData(const char* layerName) {
    if (layerName == nullptr) {
        return nullptr;
    }
    const auto it = _anime().find(layerName);
    return it == _anime().end() ? nullptr : it->second;
}

AnimationBuilderNode* AnimationBuilderManager::getAnimationBuilderNode(const char* layerName,
                                                                       const char* path) {
    AnimationBuilderNodeRoot* root = getAnimeData(layerName);
    return root == nullptr ? nullptr : root->findNodeUsingCacheEx(path, "");
}

// The pointer leads into the reverse map and holds until the root is deleted. A layer removed
// during its own update therefore still has its name here, although getAnimeData no longer finds
// it.
const char* AnimationBuilderManager::getLayerName(const AnimationBuilderNodeRoot* root) {
    const auto it = _nodeRootMap().find(root);
    return it == _nodeRootMap().end() ? nullptr : it->second.c_str();
}

// Erasing the name at once lets an action remove its layer and load another under the same name
// within one update.
void AnimationBuilderManager::removeData(const char* layerName) {
    AnimationBuilderNodeRoot* root = getAnimeData(layerName);
    if (root == nullptr) {
        return;
    }
    _anime().erase(layerName);
    if (root == _updatingRoot) {
        // One of its own actions removes the layer while it updates: the name is free at once,
        // the root goes when its update returns.
        _removedWhileUpdating = true;
        return;
    }
    _deleteRoot(root);
}

// Must not run while a method of the root is still on the stack, which is why removeData defers it
// for the root being updated. Textures are swept last, after the root has been deleted.
void AnimationBuilderManager::_deleteRoot(AnimationBuilderNodeRoot* root) {
    // The root's destructor still asks for its name (layer-destroyed callbacks).
    root->deleteNode();
    _nodeRootMap().erase(root);
    GL2::TextureCache::cleanTexture();
}

// The loop ends because removeData erases the name even when it puts off the deletion. It starts
// from begin() each time, since destroying a layer can run callbacks that change the map, and the
// name is copied because its entry is about to go.
void AnimationBuilderManager::removeAllLayer() {
    while (!_anime().empty()) {
        const std::string name = _anime().begin()->first;
        removeData(name.c_str());
    }
}

// ---- Parse cache ---------------------------------------------------------------------------

const Json::Value* AnimationBuilderManager::addParsedJson(const std::string& fileName,
                                                          Json::Value* json,
                                                          const std::string& date) {
    auto [it, added] = _jsonMap().emplace(fileName, JsonMapData{json, date, 1});
    if (!added) {
        delete json;
    }
    return it->second.json;
}

// What was cached for this project is released first, while the tree can still be read and its
// address still identifies it; the delete has to stay last.
void AnimationBuilderManager::_freeJson(const Json::Value* json) {
    SpriteAnimation::UVCacheLoader::releasePackerJson(*json);
    AnimationBuilderNode::releaseCacheJsonTree(json);
    releaseFntCache(json);
    delete json;
}

// The map is keyed by file name, so the parse is searched for by address. With two layers on one
// file the first release takes the count from 2 to 1 and frees nothing; the second reaches 0 and
// frees the tree, unless the cache is kept and force is off. Force does not override a count that
// is still above 0.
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
            map.erase(it);
            _freeJson(json);
        }
        return;
    }
    // A parse no longer reachable by name goes with its last layer, kept or not.
    auto& retired = _retiredJson();
    for (auto it = retired.begin(); it != retired.end(); ++it) {
        if (it->json == json) {
            if (--it->count <= 0) {
                retired.erase(it);
                _freeJson(json);
            }
            return;
        }
    }
}

// The null test comes first because a std::string key cannot be built from a null pointer.
int AnimationBuilderManager::incParsedJsonRef(const char* fileName) {
    const auto it = fileName != nullptr ? _jsonMap().find(fileName) : _jsonMap().end();
    return it == _jsonMap().end() ? 0 : ++it->second.count;
}

// Only lowers the number. Nothing is freed here, even at 0; that is left to releaseJson.
int AnimationBuilderManager::decParsedJsonRef(const char* fileName) {
    const auto it = fileName != nullptr ? _jsonMap().find(fileName) : _jsonMap().end();
    return it == _jsonMap().end() ? 0 : --it->second.count;
}

// Takes one file-cache reference per project and distinct font. A font used by five labels of a
// project is counted once, which matches the single decRef in releaseFntCache.
void AnimationBuilderManager::addFntCache(const Json::Value* projectJson, const char* fntFile) {
    if (projectJson == nullptr || fntFile == nullptr) {
        return;
    }
    std::vector<std::string>& fonts = _bitmapFontMap()[projectJson];
    if (std::find(fonts.begin(), fonts.end(), fntFile) == fonts.end()) {
        fonts.emplace_back(fntFile);
        FileCache::sharedFileCache()->incRef(fntFile);
    }
}

void AnimationBuilderManager::releaseFntCache(const Json::Value* projectJson) {
    const auto it = _bitmapFontMap().find(projectJson);
    if (it == _bitmapFontMap().end()) {
        return;
    }
    for (const std::string& font : it->second) {
        FileCache::sharedFileCache()->decRef(font.c_str());
    }
    _bitmapFontMap().erase(it);
}

// ---- Frame update --------------------------------------------------------------------------

void AnimationBuilderManager::updateFrame(float dt) {
    if (!_isSuspendUpdate) {
        AnimationBuilderNode::clearDrawRectArray();
        _passedTime = dt;
        // The cast drops the fraction: a dt of 0.0167 adds 16 milliseconds. While updates are
        // suspended neither this total nor _passedTime moves.
        _totalMillisecond += static_cast<uint64_t>(dt * 1000.f);
        // A layer's actions may load or destroy layers: walk a snapshot and skip the gone.
        std::vector<AnimationBuilderNodeRoot*> roots;
        roots.reserve(_anime().size());
        for (const auto& [name, root] : _anime()) {
            roots.push_back(root);
        }
        for (AnimationBuilderNodeRoot* root : roots) {
            // A root that an earlier layer's action deleted is gone from this map and is skipped
            // without being dereferenced. A layer loaded during the walk is not in the snapshot
            // and gets its first update in the next frame.
            if (_nodeRootMap().count(root) != 0) {
                _updatingRoot = root;
                root->onUpdate(dt);
                _updatingRoot = nullptr;
                // onUpdate has returned, so no code of the root is running any more and it can be
                // deleted. The flag is cleared first, so that it does not carry over to the next
                // root.
                if (_removedWhileUpdating) {
                    _removedWhileUpdating = false;
                    _deleteRoot(root);
                }
            }
        }
        auto& list = _updateGL2List();
        // Walks by index and reads the size anew each round, because an update may append nodes
        // and make the vector reallocate, which would invalidate iterators. A node appended
        // meanwhile is still updated in this pass.
        for (size_t i = 0; i < list.size(); ++i) {
            list[i]->update(_totalMillisecond);
        }
    }
    // One flush a frame, whether or not the layers moved.
    Audio::AudioManager::playEffectRequest();
}

void AnimationBuilderManager::addUpdate(GL2::NodeBase* node) {
    if (node != nullptr) {
        _updateGL2List().push_back(node);
    }
}

// Removes one occurrence, so a node added twice must be removed twice. The order of the rest is
// kept, and an unknown node is ignored.
void AnimationBuilderManager::removeUpdate(GL2::NodeBase* node) {
    auto& list = _updateGL2List();
    const auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) {
        list.erase(it);
    }
}

void AnimationBuilderManager::setUpdateTimeSpeed(float speed) {
    GL2::setUpdateTimeSpeed(speed);
}

float AnimationBuilderManager::getUpdateTimeSpeed() {
    return GL2::getUpdateTimeSpeed();
}

// Starts from the hooks in force and replaces three of them, so those set elsewhere survive.
// Running it again for each loaded layer changes nothing more.
void AnimationBuilderManager::installHooks() {
    GL2::RuntimeHooks hooks = GL2::runtimeHooks();
    hooks.addUpdate = [](GL2::NodeBase& node) { addUpdate(&node); };
    hooks.removeUpdate = [](GL2::NodeBase& node) { removeUpdate(&node); };
    hooks.orderHitTestNode = &TouchTest::orderHitTestNode;
    GL2::setRuntimeHooks(hooks);
}

// ---- Play and edit by name -----------------------------------------------------------------

AnimationBuilderNode* AnimationBuilderManager::_find(const char* layerName, const char* node,
                                                     AnimationBuilderNodeRoot** root) {
    *root = getAnimeData(layerName);
    return *root == nullptr ? nullptr : (*root)->find(node);
}

bool AnimationBuilderManager::play(const char* layerName, const char* tag, const char* node,
                                   LoopFlag loop, AnimationBuilderPlayerCallbackBase* callback,
                                   float delay, const char* trackingId, float speed) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    // False can mean a missing layer or node, or that the root itself declined to play.
    return found != nullptr &&
           root->play(tag, found, loop, callback, delay, trackingId, speed, false, true, true, 0.f);
}

bool AnimationBuilderManager::playFrame(float from, float to, const char* layerName,
                                        const char* tag, const char* node, LoopFlag loop,
                                        AnimationBuilderPlayerCallbackBase* callback, float delay,
                                        const char* trackingId, float speed) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    return found != nullptr && root->playFrame(from, to, tag, found, loop, callback, delay,
                                               trackingId, speed, false, true, true, 0.f);
}

bool AnimationBuilderManager::setFrame(float frame, const char* layerName, const char* node,
                                       bool clearTag) {
    AnimationBuilderNodeRoot* root = getAnimeData(layerName);
    return root != nullptr && root->setFrame(frame, node, clearTag);
}

int AnimationBuilderManager::getFrame(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = getAnimeData(layerName);
    // A missing layer reads as frame 0, which a caller cannot tell from a node that stands at
    // frame 0.
    return root == nullptr ? 0 : root->getFrame(node);
}

bool AnimationBuilderManager::stop(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    // The result says whether the node was found, not whether it was playing; suspend and resume
    // report in the same way.
    if (found != nullptr) {
        root->stop(found);
    }
    return found != nullptr;
}

bool AnimationBuilderManager::isPlay(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    return found != nullptr && root->isPlay(found);
}

bool AnimationBuilderManager::suspend(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    if (found != nullptr) {
        root->suspend(found);
    }
    return found != nullptr;
}

bool AnimationBuilderManager::isSuspend(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    return found != nullptr && root->isSuspend(found);
}

bool AnimationBuilderManager::resume(const char* layerName, const char* node) {
    AnimationBuilderNodeRoot* root = nullptr;
    AnimationBuilderNode* found = _find(layerName, node, &root);
    if (found != nullptr) {
        root->resume(found);
    }
    return found != nullptr;
}

// ---- Node tree edits ----------------------------------------------------------------------

AnimationBuilderNode* AnimationBuilderManager::duplicateNode(const char* layerName,
                                                             const char* path,
                                                             const char* parentPath) {
    AnimationBuilderNodeRoot* root = getAnimeData(layerName);
    AnimationBuilderNode* source = getAnimationBuilderNode(layerName, path);
    // A source found through the same layer name proves that root is not null, so the second test
    // may dereference it.
    if (source == nullptr || root->getJsonData() == nullptr) {
        return nullptr;
    }
    AnimationBuilderNode* copy = source->duplicateNode(root->getJsonData(), nullptr, nullptr);
    if (copy == nullptr) {
        return nullptr;
    }
    char name[512];
    // The counter rises only after a copy has been made, so a failed attempt uses up no number.
    // The first copy of "box" is named "box", a line break and "1"; the next copy, of whatever
    // node in whatever layer, gets 2.
    std::snprintf(name, sizeof name, "%s\n%d",
                  source->getName() != nullptr ? source->getName() : "", ++_duplicateNumbler);
    copy->setName(name);
    copy->setVisible(true);
    AnimationBuilderNode* parent =
        parentPath != nullptr ? getAnimationBuilderNode(layerName, parentPath) : nullptr;
    if (parent == nullptr) {
        parent = root;
    }
    parent->clearFindNodeCache();
    parent->addChildren(copy);
    return copy;
}

bool AnimationBuilderManager::setVisualParent(const char* layerName, const char* node,
                                              const char* parentLayerName, const char* parentNode) {
    AnimationBuilderNode* child = getAnimationBuilderNode(layerName, node);
    AnimationBuilderNode* parent = getAnimationBuilderNode(parentLayerName, parentNode);
    if (child == nullptr || parent == nullptr) {
        return false;
    }
    child->setVisualParent(parent);
    return true;
}

bool AnimationBuilderManager::removeVisualChild(const char* childName, const char* layerName,
                                                const char* node) {
    AnimationBuilderNode* parent = getAnimationBuilderNode(layerName, node);
    if (parent == nullptr || childName == nullptr) {
        return false;
    }
    // Only the first character is tested, so "*abc" removes all visual children as well.
    if (childName[0] == '*') {
        parent->removeAllVisualChildren();
        return true;
    }
    AnimationBuilderNode* child = parent->findOnVisualTree(childName);
    // The search may return the node itself or one deeper in the tree. Only a direct visual child
    // is detached; a grandchild of that name gives false.
    if (child == nullptr || child == parent || child->getVisualParent() != parent) {
        return false;
    }
    parent->removeVisualChild(child);
    return true;
}

AnimationBuilderNode* AnimationBuilderManager::getHitNode(const TPoint<float>& point,
                                                          TRect<float>& outRect) {
    return TouchTest::getHitNode(point, outRect, false, nullptr);
}

// ---- Settings ------------------------------------------------------------------------------

void AnimationBuilderManager::setIsEnableScreenTouchEvent(bool on) {
    _isEnableScreenTouchEvent = on;
}

// Once a script has set the font, the flag stays true and later calls from elsewhere are ignored,
// while another script call still replaces the font. A null from script empties the name but keeps
// that lock, so text nodes without a font of their own fall back to Arial.
void AnimationBuilderManager::setDefaultFont(const char* font, bool fromScript) {
    if (_isSetDefaultFontFromJS && !fromScript) {
        return;
    }
    _defaultFont = font != nullptr ? font : "";
    _isSetDefaultFontFromJS = fromScript;
}

}  // namespace AnimationBuilder
