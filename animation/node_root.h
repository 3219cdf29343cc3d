#pragma once
// AnimationBuilderNodeRoot: the root of one loaded animation layer.
//
// An AnimationBuilderNode whose render node is a scissor node hung under a render node the
// caller gives. Its engine node is placed at (0, screen height) with a negated y scale, so that
// layer coordinates run right and down from the screen's top-left corner. Beyond the node tree
// it owns what the project file defines: the named tags (frame ranges that can be played), the
// actions fixed to timeline frames, the players that drive nodes, name-lookup caches and the
// layer's own user parameters.
//
// Project JSON (the top-level object of a layer file):
//   "ver"    number: format version; missing or negative: "meta" "ver"; not > 0: refused
//   "fps"    number: timeline frames per second; default 30 below version 0.05, else 60
//   "tree"   array of top-level node objects
//   "tag"    object: name -> [start frame, end frame, loop (non-zero: true)]
//   "action" array of {"frame": n, "actionName": s, other members: parameters}
//
// Each frame onUpdate(dt) advances every player that plays a tag and fires the actions whose
// frames the timeline passed: the window of one update is [from, to), so an action on a play's
// end frame never fires. The root owns its players; the project JSON is owned by the
// manager's parse cache (or by the root when loaded from text).
// GL thread only.

#include <json/value.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "animation/action_data.h"
#include "animation/node.h"
#include "animation/types.h"
#include "animation/user_parameter.h"

namespace GL2 {
class NodeBase;
class NodeScissor;
template <typename T>
class TNode;
}  // namespace GL2

namespace AnimationBuilder {

// A name-lookup cache: (base node, name) to the node found. Looking up takes no allocation.
class FindNodeCache {
  public:
    AnimationBuilderNode* get(const AnimationBuilderNode* base, std::string_view name) const;
    void put(const AnimationBuilderNode* base, std::string_view name, AnimationBuilderNode* node);
    void clear() { map_.clear(); }
    size_t size() const { return map_.size(); }

  private:
    using Key = std::pair<const AnimationBuilderNode*, std::string>;
    using KeyView = std::pair<const AnimationBuilderNode*, std::string_view>;
    struct Hash {
        using is_transparent = void;
        size_t operator()(const KeyView& key) const;
        size_t operator()(const Key& key) const { return (*this)(KeyView(key.first, key.second)); }
    };
    struct Equal {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return a.first == b.first && std::string_view(a.second) == std::string_view(b.second);
        }
    };
    std::unordered_map<Key, AnimationBuilderNode*, Hash, Equal> map_;
};

// A fixed-capacity string: at most N - 1 characters, always terminated.
template <unsigned N>
class FixedSizeString {
  public:
    FixedSizeString() { text_[0] = '\0'; }
    void assign(const char* s);
    const char* c_str() const { return text_; }
    operator const char*() const { return text_; }  // NOLINT: implicit by design

  private:
    char text_[N];
};

template <unsigned N>
void FixedSizeString<N>::assign(const char* s) {
    unsigned i = 0;
    for (; s != nullptr && s[i] != '\0' && i + 1 < N; ++i) {
        text_[i] = s[i];
    }
    text_[i] = '\0';
}

class AnimationBuilderNodeRoot : public AnimationBuilderNode {
  public:
    // A play range of the project.
    struct Tag {
        uint16_t start = 0;
        uint16_t end = 0;
        bool loop = false;
    };

    // Creates the scissor node under parentRenderNode (which must not be null) and sets the
    // engine node's user data to the root.
    AnimationBuilderNodeRoot(AnimationBuilderController* controller,
                             GL2::NodeBase* parentRenderNode, const char* fileName);
    // Destroys the caches, actions, players and scissor node, releases the JSON, then the node
    // tree goes with the base.
    ~AnimationBuilderNodeRoot() override;

    // ---- Overrides ------------------------------------------------------------------------

    // The root for a null name or "AnimationBuilderRoot", else the base search.
    AnimationBuilderNode* find(const char* name) override;
    AnimationBuilderNodeRoot* getAnimationBuilderNodeRoot() override { return this; }
    AnimationBuilderNodeRoot* getVisualParentRoot() override { return this; }
    void setUserParameter(const char* name, const char* value) override;
    bool replaceUserParameter(std::string& text) override;
    void clearFindNodeCache() override;
    void clearFindVisualNodeCache() override;
    // The per-frame step: dt in seconds.
    virtual void onUpdate(float dt);
    // A root cannot be duplicated: null.
    virtual AnimationBuilderNode* duplicateNode(AnimationBuilderNode* node,
                                                const Json::Value* nodeJson);
    using AnimationBuilderNode::duplicateNode;

    // ---- Loading --------------------------------------------------------------------------

    // Loads a project (not owned). False, with no tree, when its version is not above 0.
    bool setJsonData(const Json::Value* projectJson);
    // Parses `text` into the root's own storage and loads it. False when it does not parse.
    bool setJsonData(const std::string& text);
    const Json::Value* getJsonData() const { return projectJson_; }
    const std::string& getFileName() const { return fileName_; }
    float getVersion() const { return version_; }
    float getFps() const { return fps_; }
    const std::map<ConstString, Tag>& getTags() const { return tags_; }
    const std::unordered_multimap<int, ActionData*>& getActions() const { return actions_; }

    // ---- Lookup ---------------------------------------------------------------------------

    // Through the find cache: base.find(name), cached when found. A null base is the root.
    AnimationBuilderNode* findNodeUsingCache(const char* name, AnimationBuilderNode* base);
    // The same through the visual cache and findOnVisualTree.
    AnimationBuilderNode* findVisualNodeUsingCache(const char* name, AnimationBuilderNode* base);
    // "prefix path" split at spaces; each word is looked up from the node of the previous one
    // (the root first, and again after a word not found). The node of the last word.
    AnimationBuilderNode* findNodeUsingCacheEx(const char* path, const char* prefix);
    // findNodeUsingCache for a name that need not be terminated.
    AnimationBuilderNode* findNodeUsingCache(std::string_view name, AnimationBuilderNode* base);
    // The node object at a space-separated path in the project's "tree"; parentName receives
    // the name of its parent object (or "AnimationBuilderRoot"). Null when absent.
    const Json::Value* findNameOnJson(const char* path, std::string* parentName);
    // Builds a node that was not created with the layer, under the node at parentPath (null:
    // the object's parent name; not found: the root). Null without JSON or object.
    AnimationBuilderNode* createNode(const char* path, const char* parentPath);
    using AnimationBuilderNode::createNode;

    // ---- Tags and players -----------------------------------------------------------------

    // Plays `tag` on `node`: the tag's range and, for LoopFlag::Default, its loop; an unknown,
    // null or empty tag plays 0..10000 once from its first frame. Returns true.
    bool play(const char* tag, AnimationBuilderNode* node, LoopFlag loop,
              AnimationBuilderPlayerCallbackBase* callback, float delay, const char* trackingId,
              float speed, bool removeWhenFinished, bool recursive, bool applyFirstFrame,
              float startRatio);
    // Plays from..to counted from the tag's start; a negative `from` is the current frame.
    bool playFrame(float from, float to, const char* tag, AnimationBuilderNode* node, LoopFlag loop,
                   AnimationBuilderPlayerCallbackBase* callback, float delay,
                   const char* trackingId, float speed, bool removeWhenFinished, bool recursive,
                   bool applyFirstFrame, float startRatio);
    // Shows frame (counted from the tag's start) on the named node's player (the root's when
    // the name is not found) at once; with clearTag the play ends without notifications.
    bool setFrame(float frame, const char* name, bool clearTag);
    // The named node's player's current frame, not below its start, truncated; 0 without.
    int getFrame(const char* name);
    void stop(AnimationBuilderNode* node);
    void suspend(AnimationBuilderNode* node);
    void resume(AnimationBuilderNode* node);
    bool isSuspend(AnimationBuilderNode* node);
    bool isPlay(AnimationBuilderNode* node);
    AnimationBuilderPlayer* _findAnimePlayer(AnimationBuilderNode* node);
    AnimationBuilderPlayer* _getAnimePlayer(AnimationBuilderNode* node);
    // Deletes the node's player and clears the node's player pointer.
    void removePlayer(AnimationBuilderNode* node);
    void resetAllPlayer() { resetPlayerTree(*this); }
    size_t getPlayerCount() const { return players_.size(); }

    // ---- Action parameters ----------------------------------------------------------------

    // The parameter (placeholders substituted from the node's user parameters when it starts
    // with "$"), at most 255 characters.
    void getActionParam(AnimationBuilderNode* node, ActionData& actionData, const char* name,
                        FixedSizeString<256u>& out);
    float getActionParamFloat(AnimationBuilderNode* node, ActionData& actionData, const char* name,
                              float def);
    bool getActionParamBool(AnimationBuilderNode* node, ActionData& actionData, const char* name,
                            bool def);
    // The "if", "ifnot" and "source" conditions of an action.
    bool ifProperty(ActionData& actionData, AnimationBuilderNode* node);
    // The node an action addresses ("layer", "parentNode" and "node" parameters).
    AnimationBuilderNode* _getTargetNode(ActionData& actionData, AnimationBuilderNode* node);

    // ---- Scissor --------------------------------------------------------------------------

    // Clips the layer to a rectangle in points, top-left origin; width 0: no clipping.
    void setScissor(const TRect<float>& rect);
    TRect<float> getScissor() const;

    // ---- Per-frame steps ------------------------------------------------------------------

    // Fires every action whose frame f satisfies from <= f < to (only with a controller), in
    // frame order. Stops once an action deletes `node` (or an ancestor with it) and returns
    // false then: nothing more may be raised for it.
    bool _updateAction(const char* tag, AnimationBuilderNode* node, float from, float to,
                       const char* trackingId);
    void _actionPlay(ActionData& actionData, const char* actionName, const char* tag,
                     AnimationBuilderNode* node, float from, float to, int frame,
                     const char* trackingId);

  private:
    void _clear();
    void _setAnimeTreeData(const Json::Value* projectJson, const Json::Value& treeJson);
    void _setAnimeTagData(const Json::Value& tagJson);
    void _setAnimeActionData(const Json::Value& actionJson);
    void _clearActions();
    void _clearPlayers();

    GL2::TNode<GL2::NodeScissor>* scissor_;
    UserParameter userParameters_;
    std::unordered_map<std::string, std::pair<const Json::Value*, std::string>> pathCache_;
    std::unordered_multimap<int, ActionData*> actions_;
    std::map<AnimationBuilderNode*, AnimationBuilderPlayer*> players_;
    std::map<ConstString, Tag> tags_;
    std::list<std::string> keptStrings_;
    std::string actionScratch_;
    std::string trackingScratch_;
    std::string fileName_;
    Json::Value ownJson_;
    const Json::Value* projectJson_ = nullptr;
    std::unique_ptr<FindNodeCache> findCache_;
    std::unique_ptr<FindNodeCache> visualFindCache_;
    float version_ = -1.f;
    float fps_ = 30.f;
};

}  // namespace AnimationBuilder
