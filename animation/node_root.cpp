/*
 * Loads a project's JSON into a live node tree, tag ranges and timeline actions, then plays them
 * frame by frame. Each played node has one player in players_; onUpdate advances the players and
 * raises the actions whose frames were passed, which are handled here or sent to the controller.
 * Nodes, actions and cached paths point into the project's JSON, so they have to go before it is
 * released. The find caches hold raw node pointers and must be emptied when nodes are destroyed.
 */
#include "animation/node_root.h"

#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/action_parameter.h"
#include "animation/callback_store.h"
#include "animation/controller.h"
#include "animation/environment.h"
#include "animation/json_reader.h"
#include "animation/manager.h"
#include "animation/player.h"
#include "audio/audio_manager.h"
#include "platform/log.h"
#include "render/node_scissor.h"
#include "render/tnode.h"

namespace AnimationBuilder {
namespace {

// Stands for the root itself: find answers to it, and findNameOnJson reports it as the parent of a
// top-level object.
constexpr const char* kRootName = "AnimationBuilderRoot";

// A member name of a JSON object, pointing into the value's own storage.
const char* memberName(const Json::Value::const_iterator& it) {
    const char* end = nullptr;
    return it.memberName(&end);
}

// Calls visit with each space-separated word of text, in order (empty words dropped).
template <typename Visit>
void forEachWord(const char* text, Visit&& visit) {
    if (text == nullptr) {
        return;
    }
    const std::string_view all(text);
    size_t at = 0;
    while (at < all.size()) {
        // For "a  b" the ends are 1, 2 and 4: "a" is visited, the empty piece between the spaces
        // is dropped, then "b" is visited. Clamping to the size lets the last word end without a
        // space, and the step past it ends the loop.
        const size_t end = std::min(all.find(' ', at), all.size());
        if (end > at) {
            visit(all.substr(at, end - at));
        }
        at = end + 1;
    }
}

// Splits at spaces, dropping empty words.
std::vector<std::string> splitWords(const char* text) {
    std::vector<std::string> words;
    forEachWord(text, [&words](std::string_view word) { words.emplace_back(word); });
    return words;
}

// Depth-first search of a node object's subtree by "name" (the object itself first).
// `parent` receives the matched object's parent object, or null when the match is `object`.
const Json::Value* findJsonByName(const Json::Value& object, const std::string& name,
                                  const Json::Value** parent) {
    if (!object.isObject()) {
        return nullptr;
    }
    if (name == getString(object, "name")) {
        *parent = nullptr;
        return &object;
    }
    const Json::Value& children = getArray(object, "children");
    for (const Json::Value& child : children) {
        // Stays null when the child itself matches, in which case this object is the parent; for a
        // deeper match the parent found there is passed up unchanged.
        const Json::Value* childParent = nullptr;
        if (const Json::Value* found = findJsonByName(child, name, &childParent)) {
            *parent = childParent != nullptr ? childParent : &object;
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// ---- FindNodeCache -------------------------------------------------------------------------

size_t FindNodeCache::Hash::operator()(const KeyView& key) const {
    // Works on the view form of a key, so a lookup needs no string of its own. The base pointer is
    // mixed in because the same name is often searched below different nodes.
    const size_t name = std::hash<std::string_view>()(key.second);
    return name ^ (std::hash<const void*>()(key.first) + 0x9e3779b97f4a7c15ull + (name << 6) +
                   (name >> 2));
}

// Null means a miss; the lookups here store only nodes they found.
AnimationBuilderNode* FindNodeCache::get(const AnimationBuilderNode* base,
                                         std::string_view name) const {
    const auto it = map_.find(KeyView(base, name));
    return it == map_.end() ? nullptr : it->second;
}

// An existing entry has its node replaced; the name is copied only for a new entry, so the
// caller's text need not outlive the call.
void FindNodeCache::put(const AnimationBuilderNode* base, std::string_view name,
                        AnimationBuilderNode* node) {
    const auto it = map_.find(KeyView(base, name));
    if (it != map_.end()) {
        it->second = node;
    } else {
        map_.emplace(Key(base, std::string(name)), node);
    }
}

// ---- Construction --------------------------------------------------------------------------

AnimationBuilderNodeRoot::AnimationBuilderNodeRoot(AnimationBuilderController* controller,
                                                   GL2::NodeBase* parentRenderNode,
                                                   const char* fileName)
    : AnimationBuilderNode(controller, new GL2::TNode<GL2::NodeScissor>()),
      scissor_(static_cast<GL2::TNode<GL2::NodeScissor>*>(getRenderNode())),
      fileName_(fileName != nullptr ? fileName : "") {
    // scissor_ is the same object as the base class's render node, just with its full type.
    // Without a parent it stays unattached.
    if (parentRenderNode != nullptr) {
        parentRenderNode->addChild(scissor_);
    }
    stage::Node& engine = scissor_->engine();
    // Layer coordinates run right and down from the screen's top-left corner.
    engine.setPosition(0.f, getScreenSize().height);
    // With the y scale turned and the origin at the screen's height, y = 100 on a screen 960 high
    // lands at 960 - 100 = 860 in engine coordinates, assuming a scale of 1 before.
    engine.setScaleY(-engine.scaleY());
    // The cast stores the same pointer type that _createData stores for other nodes, so code
    // reading the user data back can treat both alike.
    engine.setUserData(static_cast<AnimationBuilderNode*>(this));
}

AnimationBuilderNodeRoot::~AnimationBuilderNodeRoot() {
    findCache_.reset();
    visualFindCache_.reset();
    // The controller hears of the layer's end while the actions, players and render node still
    // exist.
    if (AnimationBuilderManager::isRemoveCallbackWhenLayerDestroyed() &&
        getController() != nullptr) {
        const char* layer = AnimationBuilderManager::getLayerName(this);
        getController()->layerDestroyed(layer != nullptr ? layer : "");
    }
    _clearActions();
    _clearPlayers();
    // The node tree's render nodes leave the scissor's engine node as it goes; each is
    // destroyed with its own animation node below.
    delete scissor_;
    scissor_ = nullptr;
    // This was a second pointer to the scissor just deleted; clearing it keeps the base class from
    // using it.
    renderNode_ = nullptr;
    AnimationBuilderManager::releaseJson(projectJson_, false);
    projectJson_ = nullptr;
}

// The table owns its records. keptStrings_ holds the text that integer parameters point to, so it
// is emptied only after the records are gone.
void AnimationBuilderNodeRoot::_clearActions() {
    for (auto& [frame, action] : actions_) {
        delete action;
    }
    actions_.clear();
    keptStrings_.clear();
}

void AnimationBuilderNodeRoot::_clearPlayers() {
    std::map<AnimationBuilderNode*, AnimationBuilderPlayer*> players;
    // The map is emptied first, so a player lookup made while the players are being deleted finds
    // nothing instead of a half-destroyed one.
    players.swap(players_);
    for (auto& [node, player] : players) {
        node->setPlayer(nullptr);
        delete player;
    }
}

// ---- Overrides -----------------------------------------------------------------------------

AnimationBuilderNode* AnimationBuilderNodeRoot::find(const char* name) {
    // Both a null name and the root's fixed name mean this node; other names go to the ordinary
    // tree search.
    if (name == nullptr || std::strcmp(name, kRootName) == 0) {
        return this;
    }
    return AnimationBuilderNode::find(name);
}

void AnimationBuilderNodeRoot::setUserParameter(const char* name, const char* value) {
    userParameters_.set(name, value);
}

bool AnimationBuilderNodeRoot::replaceUserParameter(std::string& text) {
    return userParameters_.replaceUserParameter(text);
}

// Cached entries are plain pointers that do not notice a node's deletion, so this has to run
// before a lookup could return a node that is gone.
void AnimationBuilderNodeRoot::clearFindNodeCache() {
    if (findCache_) {
        findCache_->clear();
    }
}

void AnimationBuilderNodeRoot::clearFindVisualNodeCache() {
    if (visualFindCache_) {
        visualFindCache_->clear();
    }
}

// A root cannot be duplicated; the answer is null whatever is passed.
AnimationBuilderNode* AnimationBuilderNodeRoot::duplicateNode(AnimationBuilderNode* /*node*/,
                                                              const Json::Value* /*nodeJson*/) {
    return nullptr;
}

// ---- Loading -------------------------------------------------------------------------------

bool AnimationBuilderNodeRoot::setJsonData(const Json::Value* projectJson) {
    // The text form has cleared and filled the own storage already.
    if (projectJson != &ownJson_) {
        _clear();
    }
    // Stored before the checks below, so that a refused project is still released by the next
    // _clear. Passing null just unloads the current project.
    projectJson_ = projectJson;
    if (projectJson == nullptr) {
        return false;
    }
    // "ver" is taken from the top level, and from "meta" if it is missing or negative there. A
    // top-level 0 is not replaced by the one in "meta" and is refused below.
    float version = getFloat(*projectJson, "ver", -1.f);
    if (version < 0.f) {
        version = getFloat(getObject(*projectJson, "meta"), "ver", -1.f);
    }
    version_ = version;
    if (!(version > 0.f)) {
        MOX_LOGE("AnimationBuilder",
                 "AnimationBuilder::AnimationBuilderNodeRoot::setJsonData(): project %s has no "
                 "positive version",
                 fileName_.c_str());
        return false;
    }
    // Without an "fps" entry, versions below 0.05 run at 30 frames per second and later ones at
    // 60.
    fps_ = getFloat(*projectJson, "fps", version < 0.05f ? 30.f : 60.f);
    // The tree is built before the tags and actions are read. An action_create handler that runs
    // during this step and plays a tag on this root therefore does not find the tag yet.
    const Json::Value& tree = getArray(*projectJson, "tree");
    if (!tree.empty()) {
        _setAnimeTreeData(projectJson, tree);
    }
    const Json::Value& tags = getObject(*projectJson, "tag");
    if (!tags.empty()) {
        _setAnimeTagData(tags);
    }
    const Json::Value& actions = getArray(*projectJson, "action");
    if (!actions.empty()) {
        _setAnimeActionData(actions);
    }
    return true;
}

bool AnimationBuilderNodeRoot::setJsonData(const std::string& text) {
    // Parsed into a local value first, so that text with an error leaves the project already
    // loaded untouched.
    Json::Value parsed;
    Json::Reader reader;
    if (!reader.parse(text, parsed, false)) {
        MOX_LOGE("AnimationBuilder",
                 "AnimationBuilder::AnimationBuilderNodeRoot::setJsonData(): project %s does not "
                 "parse: %s",
                 fileName_.c_str(), reader.getFormattedErrorMessages().c_str());
        return false;
    }
    // Has to come before the swap, because _clear also empties ownJson_.
    _clear();
    ownJson_.swap(parsed);
    projectJson_ = &ownJson_;
    // The address of ownJson_ tells the other overload to skip its own _clear, which would wipe
    // the text just parsed.
    return setJsonData(&ownJson_);
}

void AnimationBuilderNodeRoot::_clear() {
    // What an earlier project built points into its JSON (names, node objects, action
    // parameters): it goes before that JSON is released.
    _clearPlayers();
    if (children_ != nullptr) {
        // The children are moved to a local list and cut from their parent before deletion, so a
        // child's destructor has no parent list to change while this loop walks it.
        ChildList children;
        children.swap(*children_);
        for (AnimationBuilderNode* child : children) {
            child->parent_ = nullptr;
            delete child;
        }
    }
    clearFindNodeCache();
    clearFindVisualNodeCache();
    _clearActions();
    tags_.clear();
    // Its entries point at node objects in the JSON released next.
    pathCache_.clear();
    AnimationBuilderManager::releaseJson(projectJson_, false);
    projectJson_ = nullptr;
    ownJson_ = Json::Value();
}

void AnimationBuilderNodeRoot::_setAnimeTreeData(const Json::Value* projectJson,
                                                 const Json::Value& treeJson) {
    for (const Json::Value& nodeJson : treeJson) {
        if (getBool(nodeJson, "isCreate", true)) {
            auto* node = new AnimationBuilderNode(getController(), nullptr);
            node->setAnimeData(this, projectJson, &nodeJson);
        } else {
            // A top-level object marked not to be created can be built later by createNode; until
            // then only its resources are warmed.
            cacheJsonTree(projectJson, &nodeJson);
        }
    }
}

void AnimationBuilderNodeRoot::_setAnimeTagData(const Json::Value& tagJson) {
    for (auto it = tagJson.begin(); it != tagJson.end(); ++it) {
        // The values are start frame, end frame and loop flag: [10, 40, 1] is a looping range from
        // 10 to 40. Start and end are stored in 16 bits, so they must lie between 0 and 65535.
        int range[3];
        getValueIntArray(*it, range, 3);
        Tag tag;
        tag.start = static_cast<uint16_t>(range[0]);
        tag.end = static_cast<uint16_t>(range[1]);
        tag.loop = range[2] != 0;
        // A name already present keeps its first range.
        tags_.emplace(ConstString(memberName(it)), tag);
    }
}

void AnimationBuilderNodeRoot::_setAnimeActionData(const Json::Value& actionJson) {
    for (const Json::Value& object : actionJson) {
        if (!object.isObject()) {
            continue;
        }
        // A record without a numeric frame is filed under -1, which a span starting at 0 or later
        // does not cover.
        int frame = -1;
        bool haveFrame = false;
        const char* name = nullptr;
        ActionData::ParameterMap parameters;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const char* key = memberName(it);
            const Json::Value& value = *it;
            // A fraction is cut off, so 12.9 is filed under 12. A "frame" written as a string is
            // not taken here and becomes an ordinary parameter.
            if (!haveFrame && std::strcmp(key, "frame") == 0 && value.isNumeric()) {
                frame = static_cast<int>(value.asDouble());
                haveFrame = true;
                continue;
            }
            if (name == nullptr && std::strcmp(key, "actionName") == 0 && value.isString()) {
                name = value.asCString();
                continue;
            }
            // Null keeps an entry with a null pointer, strings point into the JSON, and integers
            // are turned into text. Other values, such as booleans and reals, get no entry, though
            // the record also receives the whole object.
            if (value.isNull()) {
                parameters[ConstString(key)] = nullptr;
            } else if (value.isString()) {
                parameters[ConstString(key)] = value.asCString();
            } else if (value.type() == Json::intValue || value.type() == Json::uintValue) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", value.asInt());
                // The parameter points at the kept string's characters, so keptStrings_ must be a
                // container that does not move its elements as it grows.
                keptStrings_.emplace_back(text);
                parameters[ConstString(key)] = keptStrings_.back().c_str();
            }
        }
        // The effect of a timeline sound is loaded with the project (unloaded with the record).
        if (name != nullptr && std::strcmp(name, "action_sound") == 0) {
            const auto id = parameters.find(ConstString("id"));
            if (id != parameters.end() && id->second != nullptr) {
                Audio::AudioManager::preloadEffect(id->second);
            }
        }
        auto* action = new ActionData();
        action->set(name != nullptr ? name : "", &object, parameters);
        actions_.emplace(frame, action);
    }
}

// ---- Lookup --------------------------------------------------------------------------------

AnimationBuilderNode* AnimationBuilderNodeRoot::findNodeUsingCache(const char* name,
                                                                   AnimationBuilderNode* base) {
    return findNodeUsingCache(std::string_view(name != nullptr ? name : ""), base);
}

// The key is the pair of start node and name; a null base means the root.
AnimationBuilderNode* AnimationBuilderNodeRoot::findNodeUsingCache(std::string_view name,
                                                                   AnimationBuilderNode* base) {
    if (base == nullptr) {
        base = this;
    }
    if (!findCache_) {
        findCache_ = std::make_unique<FindNodeCache>();
    }
    if (AnimationBuilderNode* cached = findCache_->get(base, name)) {
        return cached;
    }
    // A word cut out of a longer path is not null-terminated, while find needs a C string.
    const std::string terminated(name);
    AnimationBuilderNode* found = base->find(terminated.c_str());
    // A miss is not remembered, so a node created afterwards under this name can still be found.
    if (found != nullptr) {
        findCache_->put(base, name, found);
    }
    return found;
}

// Same scheme as findNodeUsingCache, but over the visual tree and with a cache of its own, since
// the two searches can give different nodes for one name. The name must not be null, because it is
// turned into a string view for the key.
AnimationBuilderNode* AnimationBuilderNodeRoot::findVisualNodeUsingCache(
    const char* name, AnimationBuilderNode* base) {
    if (base == nullptr) {
        base = this;
    }
    if (!visualFindCache_) {
        visualFindCache_ = std::make_unique<FindNodeCache>();
    }
    if (AnimationBuilderNode* cached = visualFindCache_->get(base, name)) {
        return cached;
    }
    AnimationBuilderNode* found = base->findOnVisualTree(name);
    if (found != nullptr) {
        visualFindCache_->put(base, name, found);
    }
    return found;
}

AnimationBuilderNode* AnimationBuilderNodeRoot::findNodeUsingCacheEx(const char* path,
                                                                     const char* prefix) {
    AnimationBuilderNode* base = this;
    AnimationBuilderNode* result = nullptr;
    // Each word is searched below the node the previous word found. After a miss the search goes
    // on from the root, so for "a b c" with no b below a, c is looked up in the whole tree. Only
    // the last word decides the result, and without words it is null.
    const auto step = [&](std::string_view word) {
        result = findNodeUsingCache(word, base);
        base = result != nullptr ? result : this;
    };
    // The words of "prefix path": the prefix's first, then the path's.
    forEachWord(prefix, step);
    forEachWord(path, step);
    return result;
}

const Json::Value* AnimationBuilderNodeRoot::findNameOnJson(const char* path,
                                                            std::string* parentName) {
    if (projectJson_ == nullptr || path == nullptr) {
        return nullptr;
    }
    // A hit brings back the parent's name as well, because createNode needs both.
    if (const auto it = pathCache_.find(path); it != pathCache_.end()) {
        if (parentName != nullptr) {
            *parentName = it->second.second;
        }
        return it->second.first;
    }
    const std::vector<std::string> words = splitWords(path);
    if (words.empty()) {
        return nullptr;
    }
    size_t word = 0;
    for (const Json::Value& element : getArray(*projectJson_, "tree")) {
        const Json::Value* current = &element;
        std::string parent = kRootName;
        while (word < words.size()) {
            const Json::Value* parentObject = nullptr;
            const Json::Value* match = findJsonByName(*current, words[word], &parentObject);
            if (match == nullptr) {
                break;
            }
            // A null parentObject means the object the search started from matched. For the first
            // word that is a top-level object, whose parent is the root.
            parent = parentObject != nullptr ? getString(*parentObject, "name") : kRootName;
            current = match;
            ++word;
        }
        if (word == words.size()) {
            // Only successes are kept. The stored pointer leads into the project's JSON, which is
            // why _clear empties this cache.
            pathCache_[path] = {current, parent};
            if (parentName != nullptr) {
                *parentName = parent;
            }
            return current;
        }
    }
    return nullptr;
}

AnimationBuilderNode* AnimationBuilderNodeRoot::createNode(const char* path,
                                                           const char* parentPath) {
    if (projectJson_ == nullptr) {
        return nullptr;
    }
    std::string parentName;
    const Json::Value* nodeJson = findNameOnJson(path, &parentName);
    if (nodeJson == nullptr) {
        return nullptr;
    }
    // Without a parentPath the node goes under the live node named like its parent in the JSON. If
    // that node is not there, or the path holds no words, it goes directly under the root.
    AnimationBuilderNode* parent =
        findNodeUsingCacheEx(parentPath != nullptr ? parentPath : parentName.c_str(), "");
    if (parent == nullptr) {
        parent = this;
    }
    auto* node = new AnimationBuilderNode(getController(), nullptr);
    // The quiet build: no action_create is raised, and descendants marked "isCreate": false are
    // built as well.
    node->createNode(projectJson_, parent, nodeJson);
    return node;
}

// ---- Tags and players ----------------------------------------------------------------------

bool AnimationBuilderNodeRoot::play(const char* tag, AnimationBuilderNode* node, LoopFlag loop,
                                    AnimationBuilderPlayerCallbackBase* callback, float delay,
                                    const char* trackingId, float speed, bool removeWhenFinished,
                                    bool recursive, bool applyFirstFrame, float startRatio) {
    if (node == nullptr) {
        node = this;
    }
    AnimationBuilderPlayer* player = _getAnimePlayer(node);
    // The range used when the tag is empty or unknown.
    float start = 0.f;
    float end = 10000.f;
    const auto it = tag != nullptr && tag[0] != '\0' ? tags_.find(ConstString(tag)) : tags_.end();
    if (it != tags_.end()) {
        start = it->second.start;
        end = it->second.end;
        // Only LoopFlag::Default takes the tag's own setting; an explicit True or False from the
        // caller wins.
        if (loop == LoopFlag::Default) {
            loop = it->second.loop ? LoopFlag::True : LoopFlag::False;
        }
    } else {
        // Without a known tag the caller's wishes are overridden: no looping, the first frame
        // applied, and a start at the beginning.
        loop = LoopFlag::False;
        applyFirstFrame = true;
        startRatio = 0.f;
    }
    player->play(tag, start, end, loop, callback, delay, trackingId, speed, removeWhenFinished,
                 recursive, applyFirstFrame, startRatio);
    return true;
}

bool AnimationBuilderNodeRoot::playFrame(float from, float to, const char* tag,
                                         AnimationBuilderNode* node, LoopFlag loop,
                                         AnimationBuilderPlayerCallbackBase* callback, float delay,
                                         const char* trackingId, float speed,
                                         bool removeWhenFinished, bool recursive,
                                         bool applyFirstFrame, float startRatio) {
    if (node == nullptr) {
        node = this;
    }
    // Frames are counted from the tag's start: for a tag starting at 100, 5 to 20 plays 105 to
    // 120. With an empty or unknown tag they are absolute.
    float offset = 0.f;
    if (tag != nullptr && tag[0] != '\0') {
        if (const auto it = tags_.find(ConstString(tag)); it != tags_.end()) {
            offset = it->second.start;
        }
    }
    AnimationBuilderPlayer* player = _getAnimePlayer(node);
    // A negative start means to go on from where the player stands now.
    if (from < 0.f) {
        float current = player->getCurrentFrame();
        if (player->isReversed()) {
            // A reversed player's position is mirrored within its range: with start 10, end 40 and
            // current 15 it is 40 - 15 + 10 = 35.
            current = player->getEndFrame() - current + player->getStartFrame();
        }
        // The offset is taken off because the play call below adds it again.
        from = current - offset;
    }
    player->play(tag, offset + from, offset + to, loop, callback, delay, trackingId, speed,
                 removeWhenFinished, recursive, applyFirstFrame, startRatio);
    return true;
}

// Moves the named node, or the root if the name is null or not found, to a single frame, creating
// a player if it has none.
bool AnimationBuilderNodeRoot::setFrame(float frame, const char* name, bool clearTag) {
    AnimationBuilderNode* node = name != nullptr ? findNodeUsingCache(name, nullptr) : nullptr;
    if (node == nullptr) {
        node = this;
    }
    AnimationBuilderPlayer* player = _getAnimePlayer(node);
    // The frame counts from the player's start: with a start of 100, frame 5 is 105. The range
    // then shrinks to that one frame and the node is updated to it.
    const float at = player->getStartFrame() + frame;
    player->setFrames(at, at);
    player->_updateNode(at, true, true, false);
    if (clearTag) {
        player->clearTag();
    }
    return true;
}

// Only looks, so asking for a frame does not create a player; without one the answer is 0. A
// current frame still below the start is reported as the start.
int AnimationBuilderNodeRoot::getFrame(const char* name) {
    AnimationBuilderNode* node = name != nullptr ? findNodeUsingCache(name, nullptr) : nullptr;
    AnimationBuilderPlayer* player = _findAnimePlayer(node != nullptr ? node : this);
    if (player == nullptr) {
        return 0;
    }
    return static_cast<int>(std::max(player->getCurrentFrame(), player->getStartFrame()));
}

// Here and in suspend, resume, isSuspend and isPlay a null node does not stand for the root as it
// does in play; a node without a player is simply left alone.
void AnimationBuilderNodeRoot::stop(AnimationBuilderNode* node) {
    if (AnimationBuilderPlayer* player = _findAnimePlayer(node)) {
        player->stop();
    }
}

void AnimationBuilderNodeRoot::suspend(AnimationBuilderNode* node) {
    if (AnimationBuilderPlayer* player = _findAnimePlayer(node)) {
        player->setSuspend(true);
    }
}

void AnimationBuilderNodeRoot::resume(AnimationBuilderNode* node) {
    if (AnimationBuilderPlayer* player = _findAnimePlayer(node)) {
        player->setSuspend(false);
    }
}

bool AnimationBuilderNodeRoot::isSuspend(AnimationBuilderNode* node) {
    AnimationBuilderPlayer* player = _findAnimePlayer(node);
    return player != nullptr && player->isSuspend();
}

bool AnimationBuilderNodeRoot::isPlay(AnimationBuilderNode* node) {
    AnimationBuilderPlayer* player = _findAnimePlayer(node);
    // Playing means that the player holds a tag; suspension is not considered.
    return player != nullptr && player->hasTag();
}

AnimationBuilderPlayer* AnimationBuilderNodeRoot::_findAnimePlayer(AnimationBuilderNode* node) {
    const auto it = players_.find(node);
    return it == players_.end() ? nullptr : it->second;
}

AnimationBuilderPlayer* AnimationBuilderNodeRoot::_getAnimePlayer(AnimationBuilderNode* node) {
    // A reference into the map: a missing entry is inserted as null and filled in place. The node
    // must not be null, since the player is built on it.
    AnimationBuilderPlayer*& player = players_[node];
    if (player == nullptr) {
        player = new AnimationBuilderPlayer(*node);
    }
    return player;
}

void AnimationBuilderNodeRoot::removePlayer(AnimationBuilderNode* node) {
    const auto it = players_.find(node);
    if (it == players_.end()) {
        return;
    }
    AnimationBuilderPlayer* player = it->second;
    // Taken out of the map before deletion, so lookups made meanwhile no longer find the player.
    // onUpdate relies on this lookup to notice a removal.
    players_.erase(it);
    node->setPlayer(nullptr);
    delete player;
}

// ---- Action parameters ---------------------------------------------------------------------

void AnimationBuilderNodeRoot::getActionParam(AnimationBuilderNode* node, ActionData& actionData,
                                              const char* name, FixedSizeString<256u>& out) {
    // The scratch string is shared by successive calls, so the result is copied to out before it
    // can be overwritten. Only a value beginning with '$' goes through user parameters, those of
    // the node if there is one and otherwise the root's.
    actionScratch_ = actionData[name];
    if (!actionScratch_.empty() && actionScratch_[0] == '$') {
        (node != nullptr ? node : this)->replaceUserParameter(actionScratch_);
    }
    out.assign(actionScratch_.c_str());
}

float AnimationBuilderNodeRoot::getActionParamFloat(AnimationBuilderNode* node,
                                                    ActionData& actionData, const char* name,
                                                    float def) {
    FixedSizeString<256u> value;
    getActionParam(node, actionData, name, value);
    // The default is for an empty value only; text that is not a number, such as "abc", gives 0.
    return value.c_str()[0] != '\0' ? static_cast<float>(std::strtod(value, nullptr)) : def;
}

bool AnimationBuilderNodeRoot::getActionParamBool(AnimationBuilderNode* node,
                                                  ActionData& actionData, const char* name,
                                                  bool def) {
    FixedSizeString<256u> value;
    getActionParam(node, actionData, name, value);
    // Only the exact text "true" counts as true, so "1" and "True" are false; an empty value gives
    // the default.
    return value.c_str()[0] != '\0' ? std::strcmp(value, "true") == 0 : def;
}

// All three conditions have to hold. "if" passes when empty or "true", "ifnot" blocks only on
// "true", and "source" must equal the acting node's name, so it fails when there is no node.
bool AnimationBuilderNodeRoot::ifProperty(ActionData& actionData, AnimationBuilderNode* node) {
    FixedSizeString<256u> value;
    getActionParam(node, actionData, "if", value);
    if (value.c_str()[0] != '\0' && std::strcmp(value, "true") != 0) {
        return false;
    }
    getActionParam(node, actionData, "ifnot", value);
    if (std::strcmp(value, "true") == 0) {
        return false;
    }
    getActionParam(node, actionData, "source", value);
    if (value.c_str()[0] != '\0' && (node == nullptr || std::strcmp(value, node->getName()) != 0)) {
        return false;
    }
    return true;
}

AnimationBuilderNode* AnimationBuilderNodeRoot::_getTargetNode(ActionData& actionData,
                                                               AnimationBuilderNode* node) {
    FixedSizeString<256u> value;
    AnimationBuilderNode* base = node;
    getActionParam(node, actionData, "layer", value);
    if (value.c_str()[0] != '\0') {
        // An unknown layer name is ignored and the search stays at the acting node.
        if (AnimationBuilderNodeRoot* layer = AnimationBuilderManager::getAnimeData(value)) {
            base = layer;
        }
    }
    FixedSizeString<256u> name;
    getActionParam(node, actionData, "node", name);
    // Without a "node" entry the action is aimed at the acting node itself, even if a layer was
    // named.
    if (name.c_str()[0] == '\0') {
        return node;
    }
    if (base == nullptr) {
        base = this;
    }
    // Narrows the search to a subtree, looked up first among the animation nodes and then on the
    // visual tree. If neither has it, the wider base stays.
    getActionParam(node, actionData, "parentNode", value);
    if (value.c_str()[0] != '\0') {
        if (AnimationBuilderNode* parent = base->find(value)) {
            base = parent;
        } else if (AnimationBuilderNode* visual = base->findOnVisualTree(value)) {
            base = visual;
        }
    }
    // A leading dot marks a path relative to the base instead of a name to search for.
    if (name.c_str()[0] == '.') {
        return base->getRelativeVisualNode(name);
    }
    if (AnimationBuilderNode* found = base->find(name)) {
        return found;
    }
    if (AnimationBuilderNode* found = base->findOnVisualTree(name)) {
        return found;
    }
    // Last resort: names that the base does not reach are looked for from the acting node's
    // ancestors. Callers have to expect null.
    return node != nullptr ? node->findNodeFromAncestor(name, nullptr) : nullptr;
}

// ---- Scissor -------------------------------------------------------------------------------

void AnimationBuilderNodeRoot::setScissor(const TRect<float>& rect) {
    // Null once the destructor has deleted the render node.
    if (scissor_ != nullptr) {
        scissor_->engine().setScissorRect(toEngineRect(rect));
    }
}

TRect<float> AnimationBuilderNodeRoot::getScissor() const {
    if (scissor_ == nullptr) {
        return nullRect;
    }
    return fromEngineRect(scissor_->engine().getScissorRect());
}

// ---- Per-frame update ----------------------------------------------------------------------

void AnimationBuilderNodeRoot::onUpdate(float dt) {
    // Time becomes timeline frames: 0.05 seconds at 60 frames per second is 3 frames.
    const float frames = dt * fps_;
    // A snapshot: notifications may start plays on other nodes or remove players.
    std::vector<AnimationBuilderNode*> nodes;
    nodes.reserve(players_.size());
    for (const auto& [node, player] : players_) {
        nodes.push_back(node);
    }
    for (AnimationBuilderNode* node : nodes) {
        // Looked up again for each node, because the actions of an earlier one may have removed
        // this player since the snapshot.
        AnimationBuilderPlayer* player = _findAnimePlayer(node);
        if (player == nullptr || !player->hasTag()) {
            continue;
        }
        // Copied before the update, whose notifications may end this play or start another.
        trackingScratch_ = player->getTrackingId();
        // Kept relative to the start and not below 0, so that a player not yet at its start begins
        // its span exactly there.
        const float prev = std::max(player->getCurrentFrame() - player->getStartFrame(), 0.f);
        const bool advanced = player->update(frames);
        // The update's notifications may have removed the player (or the node with it).
        if (_findAnimePlayer(node) != player) {
            continue;
        }
        const float start = player->getStartFrame();
        const float current = player->getCurrentFrame();
        // No actions are raised before the start frame is reached, while waiting for a sprite
        // animation, or in reverse play.
        if (current < start || player->isWaitingSpriteAnime() || player->isReversed()) {
            continue;
        }
        // If the player did not advance, from equals to and the empty span raises nothing.
        const float from = advanced ? start + prev : std::max(current, start);
        const float to = current;
        const float end = player->getEndFrame();
        // Copies, because an action may restart or remove the player while the texts are still in
        // use.
        const std::string tag = player->getTag();
        const char* tagName = tag.empty() ? nullptr : tag.c_str();
        const std::string trackingId = trackingScratch_;
        // A loop passed its end in this step. With a range of 0 to 100, going from 98 to 3 raises
        // the actions in 98 to 100 and then those in 0 to 3. Projects below version 0.04 take the
        // other branch, where a backward span raises nothing.
        if (version_ >= 0.04f && to < from) {
            // The wrap's second half only while the node still lives.
            if (_updateAction(tagName, node, from, end, trackingId.c_str())) {
                _updateAction(tagName, node, start, to, trackingId.c_str());
            }
        } else {
            _updateAction(tagName, node, from, to, trackingId.c_str());
        }
    }
    // Finished players go only after all nodes were stepped. The node is unlinked while the
    // iterator is still valid, and the entry leaves the map before the player is deleted.
    for (auto it = players_.begin(); it != players_.end();) {
        AnimationBuilderPlayer* player = it->second;
        if (!player->hasTag() && player->isRemoveWhenFinished()) {
            it->first->setPlayer(nullptr);
            it = players_.erase(it);
            delete player;
        } else {
            ++it;
        }
    }
}

// Returns false only if the node was destroyed by one of its actions; the caller must not use it
// after that.
bool AnimationBuilderNodeRoot::_updateAction(const char* tag, AnimationBuilderNode* node,
                                             float from, float to, const char* trackingId) {
    if (getController() == nullptr || !(from < to)) {
        return true;
    }
    // Collected first: an action may change the table's owner state while it runs.
    std::vector<std::pair<int, ActionData*>> due;
    for (const auto& [frame, action] : actions_) {
        const float f = static_cast<float>(frame);
        // The start counts and the end does not, so for steps 3 to 5 and 5 to 7 an action at frame
        // 5 is raised once, in the second.
        if (from <= f && f < to) {
            due.emplace_back(frame, action);
        }
    }
    // A step of several frames raises them in the order they were passed.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // An action's sub-command may delete the acting node, or an ancestor with it: the
    // actions after it are not raised with what is gone.
    const DestroyWatch watch(node);
    for (const auto& [frame, action] : due) {
        _actionPlay(*action, action->getActionName(), tag, node, from, to, frame, trackingId);
        if (watch.destroyed) {
            return false;
        }
    }
    return true;
}

void AnimationBuilderNodeRoot::_actionPlay(ActionData& actionData, const char* actionName,
                                           const char* tag, AnimationBuilderNode* node,
                                           float /*from*/, float /*to*/, int /*frame*/,
                                           const char* trackingId) {
    AnimationBuilderController* controller = getController();
    if (controller == nullptr || actionName == nullptr) {
        return;
    }
    // Compares the first 12 characters only, so longer names with this beginning are treated as
    // sounds too.
    if (std::strncmp(actionName, "action_sound", 12) == 0) {
        if (ifProperty(actionData, node)) {
            FixedSizeString<256u> id;
            getActionParam(node, actionData, "id", id);
            const bool loop = getActionParamBool(node, actionData, "loop", false);
            const float volume = getActionParamFloat(node, actionData, "volume", 1.f);
            controller->action_sound(node, id, loop, volume);
        }
        return;
    }
    if (std::strcmp(actionName, "action_cancelTracking") == 0) {
        if (ifProperty(actionData, node)) {
            AnimationBuilderNode* target = _getTargetNode(actionData, node);
            if (target != nullptr && target->getPlayer() != nullptr) {
                FixedSizeString<256u> tracking;
                getActionParam(node, actionData, "tracking", tracking);
                target->getPlayer()->cancelTracking(tracking);
            }
        }
        return;
    }
    if (std::strcmp(actionName, "action_waitSpriteAnime") == 0) {
        if (ifProperty(actionData, node)) {
            AnimationBuilderNode* target = _getTargetNode(actionData, node);
            // The player that waits is the acting node's; the target is the node whose sprite
            // animation it waits for.
            AnimationBuilderPlayer* player = _findAnimePlayer(node);
            if (target != nullptr && player != nullptr) {
                player->waitSpriteAnime(target);
            }
        }
        return;
    }
    if (std::strcmp(actionName, "action_cancelWaitSpriteAnime") == 0) {
        if (ifProperty(actionData, node)) {
            if (AnimationBuilderPlayer* player = _findAnimePlayer(node)) {
                // A null target ends the wait.
                player->waitSpriteAnime(nullptr);
            }
        }
        return;
    }
    // Custom actions go to the controller whatever their conditions say; it decides.
    ActionParameter parameter(this, node, &actionData, tag, actionName, trackingId, false);
    // The parameter object lives only for this call, so the controller must not keep a pointer to
    // it.
    controller->action_custom(parameter);
}

}  // namespace AnimationBuilder
