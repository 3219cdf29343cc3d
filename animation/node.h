#pragma once
// AnimationBuilderNode: one node of an animation layer. It wraps at most one render node,
// owns its keyframe tracks and its logical children, and is known to the engine node under
// its render node through that engine node's user-data pointer.
//
// Two trees exist side by side:
// - the logical tree (parent pointer and child list), built from the project's "children"
//   arrays: names are searched here first, user parameters are inherited along it, and it
//   decides ownership and deletion;
// - the visual tree, the engine scene graph formed by the render nodes. It mirrors the logical
//   tree when a layer is built, but setVisualParent can hang a node's render node under any
//   other node's render node, even in another layer, without touching the logical tree. The
//   visual parent is read from the engine parent's user data.
//
// Each frame the player driving a node calls updateFrame with the timeline frame; the node
// evaluates its tracks and writes them into its render node through a fixed table of 34 track
// names (kChannelCount).
//
// Ownership: a node owns its children, its tracks, an owned name, and its render node when it
// was constructed without one. The controller, the JSON and the player are not owned.
// GL thread only.

#include <json/value.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "animation/key_data.h"
#include "animation/player.h"
#include "animation/types.h"
#include "animation/user_parameter.h"

namespace GL2 {
class NodeBase;
class ParticleAttractor;
}  // namespace GL2

namespace AnimationBuilder::SpriteAnimation {
class SASprite;
}

namespace AnimationBuilder::ParticleBuilder {
class ParticleBuilderNode;
}

namespace AnimationBuilder {

class AnimationBuilderController;
class AnimationBuilderNodeRoot;

class AnimationBuilderNode {
  public:
    // Number of animated channels (track names); channel indices run 0..33.
    static constexpr int kChannelCount = 34;
    // Channels 0..15 can be bound to a data target.
    static constexpr int kBindableChannels = 16;

    // One track: its key array and its channel. A track without keys gives 0 (the frame
    // channel of particle nodes is such a track). A node's tracks sit side by side in one
    // block, which the frame update reads in order.
    struct Track {
        AnimationBuilderKeyArray keys;
        int channel;
    };
    using TrackList = std::vector<Track>;
    using ChildList = std::vector<AnimationBuilderNode*>;

    // A channel's update: receives the 34 values of this frame (NaN for channels without a
    // track) and the channel index; returns the next channel index to look at.
    using UpdateOperation = int (AnimationBuilderNode::*)(const float* values, int index);
    struct CurveInfo {
        int channel;
        const char* name;
        UpdateOperation update;
    };
    // The 34 track names with their update operations, indexed by channel.
    static const CurveInfo g_CurveInfo[kChannelCount];
    // The channel of a track name, or -1.
    static int channelOfTrackName(const char* name);

    // A node with no tracks, parent, children, JSON, player or data target; name empty. It
    // owns `renderNode` exactly when that is null (the factory then creates one). When no
    // animation node is alive yet, a given controller hears addedFirstNode first.
    AnimationBuilderNode(AnimationBuilderController* controller, GL2::NodeBase* renderNode);
    // Leaves every registry first (controller, callback store, players, hit testing, user
    // parameters, the parent's child list), then deletes the children, the owned render node
    // and the tracks. The last live node tells the controller removedAllNode.
    virtual ~AnimationBuilderNode();
    AnimationBuilderNode(const AnimationBuilderNode&) = delete;
    AnimationBuilderNode& operator=(const AnimationBuilderNode&) = delete;

    // ---- Virtual operations, in this order ------------------------------------------------

    // This node when its name equals `name`, else a depth-first search of the logical
    // children in list order; null when absent.
    virtual AnimationBuilderNode* find(const char* name);
    // A copy of this node built from `nodeJson`, or from this node's own JSON when null, as a
    // sibling of this node; null when both are missing. `parent` is not used.
    virtual AnimationBuilderNode* duplicateNode(const Json::Value* projectJson,
                                                AnimationBuilderNode* parent,
                                                const Json::Value* nodeJson);
    // The root reached through logical parents; null for a detached node.
    virtual AnimationBuilderNodeRoot* getAnimationBuilderNodeRoot();
    // The root reached through visual parents; null without a visual parent.
    virtual AnimationBuilderNodeRoot* getVisualParentRoot();
    // Stores value under the key "$(name)" (names up to 252 characters).
    virtual void setUserParameter(const char* name, const char* value);
    // Substitutes placeholders in `text` from this node's parameters, then its ancestors'.
    // True when no "$" remains.
    virtual bool replaceUserParameter(std::string& text);
    // Forward to the logical / visual parent; the root clears its cache.
    virtual void clearFindNodeCache();
    virtual void clearFindVisualNodeCache();

    // ---- Tree -----------------------------------------------------------------------------

    // Clears the find caches above the node (logical, and visual when that differs), then
    // deletes it.
    void deleteNode();
    // Detaches `child` from its logical parent, appends it and hangs its render node under
    // this node's render node (when both exist).
    void addChildren(AnimationBuilderNode* child);
    // Clears the child's parent and removes its first occurrence; render nodes stay.
    void removeChildren(AnimationBuilderNode* child);
    AnimationBuilderNode* getParent() const { return parent_; }
    // Null until the first child is added.
    const ChildList* getChildren() const { return children_; }

    // ---- Names and search -----------------------------------------------------------------

    const char* getName() const { return name_; }
    // Copies the name into an owned string.
    void setName(const char* name);
    // This node, else a depth-first search over the engine children of its render node (in
    // the engine's order) that carry an animation node.
    AnimationBuilderNode* findOnVisualTree(const char* name);
    // The nearest logical ancestor (this node excluded) with that name.
    AnimationBuilderNode* findAncestor(const char* name);
    // Searches outward level by level: the level's node, each of its children but `exclude`
    // by name, then that child's subtree; then one level up. A null `exclude` starts at the
    // parent excluding this node.
    AnimationBuilderNode* findNodeFromAncestor(const char* name, AnimationBuilderNode* exclude);
    // One visual parent up per leading "../"; the rest of the path is ignored. Null when a
    // visual parent is missing.
    AnimationBuilderNode* getRelativeVisualNode(const char* path);
    // The animation node of the render node's engine parent, or null.
    AnimationBuilderNode* getVisualParent() const;

    // ---- Visual tree ----------------------------------------------------------------------

    // Hangs this node's render node under parent's (both must have one), clearing the visual
    // find caches above the old and the new parent.
    void setVisualParent(AnimationBuilderNode* parent);
    void removeVisualChild(AnimationBuilderNode* child);
    // Removes every engine child of the render node that carries an animation node.
    void removeAllVisualChildren();

    // ---- Properties -----------------------------------------------------------------------

    void setVisible(bool visible);
    // Whether the engine node and all its engine ancestors are visible; false without a
    // render node.
    bool isVisibleTree() const;
    void setIsHitTestEnable(bool enable);
    bool isHitTestEnable() const { return hitTest_; }
    void setIsAntiAlias(bool antiAlias);
    // Sprite-animation and particle speeds; with `recursive` on all logical descendants.
    void setSpriteAnimeSpeed(float speed, bool recursive);
    void setParticleSpeed(float ratio, bool recursive);
    // False while this (or with `recursive` any descendant) sprite animation still plays.
    bool isStopSpriteAnime(bool recursive);
    // True when this node and every node up its visual-parent chain have steady scales.
    bool isEqualScale() const;
    // On a text node: the text becomes value × 100 printed with "%.0f". Others ignore it.
    void setData(float value);
    // Appends the node's screen rectangle (top-left origin, design units) to the debug list.
    void pushDrawRectArray();
    static void clearDrawRectArray();
    static const std::vector<TRect<float>>& getDrawRectArray();

    // ---- Players --------------------------------------------------------------------------

    // root.removePlayer for this node and every logical descendant that has a player.
    void resetPlayerTree(AnimationBuilderNodeRoot& root);
    AnimationBuilderPlayer* getPlayer() const { return player_; }
    void setPlayer(AnimationBuilderPlayer* player) { player_ = player; }

    // ---- User parameters ------------------------------------------------------------------

    // The node's parameters, or a shared empty set when it has none.
    UserParameter& getUserParameterMap();

    // ---- Tracks and data binding ----------------------------------------------------------

    // Evaluates the tracks at the parameter's frame and writes them into the render node;
    // with the recursive flag also the logical children. Nothing for a node without a render
    // node or with a player of its own.
    void updateFrame(const AnimationBuilderPlayer::UpdateParam& param);
    // Replaces the tracks; an empty list removes them.
    void setTracks(TrackList tracks);
    const TrackList& getTracks() const { return tracks_; }
    // Shows channel `channel` (0..15) of this node on `target`'s text.
    void bindData(AnimationBuilderNode* target, int channel);
    AnimationBuilderNode* getDataTarget() const { return dataTarget_; }
    uint16_t getDataBindMask() const { return dataBindMask_; }

    // ---- Accessors ------------------------------------------------------------------------

    GL2::NodeBase* getRenderNode() const { return renderNode_; }
    // Sets the render node this node owns (deleting an owned one before). For the factory.
    void setOwnedRenderNode(GL2::NodeBase* renderNode);
    AnimationBuilderController* getController() const { return controller_; }
    const Json::Value* getJson() const { return json_; }
    void setJson(const Json::Value* json) { json_ = json; }
    float getStartFrame() const { return startFrame_; }
    void setStartFrame(float frame) { startFrame_ = frame; }
    bool isVisualParentDiffers() const { return visualParentDiffers_; }
    bool isTouchCapture() const { return touchCapture_; }
    void setIsTouchCapture(bool capture) { touchCapture_ = capture; }

    // Node kinds, set by the factory.
    enum Kind : uint16_t {
        kParticle = 1u << 0,
        kSpriteAnime = 1u << 1,
        kText = 1u << 2,
        kImage = 1u << 3,
        kAttractor = 1u << 4,
        kCollision = 1u << 5,
        kMask = 1u << 6,
        kLight = 1u << 7,
        kTextEdit = 1u << 8,
        kNinePatch = 1u << 9,
        kPlain = 1u << 10,
    };
    void setKind(Kind kind, bool on = true) {
        kinds_ = static_cast<uint16_t>(on ? (kinds_ | kind) : (kinds_ & ~kind));
    }
    bool isKind(Kind kind) const { return (kinds_ & kind) != 0; }
    // The sprite-animation render node of a sprite-animation node, else null.
    SpriteAnimation::SASprite* spriteAnime() const;
    // The particle builder node of a particle node, else null.
    ParticleBuilder::ParticleBuilderNode* particle() const;
    // The attractor render node of an attractor node, else null.
    GL2::ParticleAttractor* attractor() const;

    // ---- Building from project JSON (the node factory) ------------------------------------

    // Builds this node from `nodeJson` (no action_create when quietSource is given).
    bool _createData(AnimationBuilderNode* parent, const Json::Value* projectJson,
                     const Json::Value* nodeJson, AnimationBuilderNode* quietSource);
    // _createData, then the "children" whose "isCreate" is true (the others only warm the
    // caches). Used when a layer loads.
    void setAnimeData(AnimationBuilderNode* parent, const Json::Value* projectJson,
                      const Json::Value* nodeJson);
    // _createData without action_create, then every child regardless of "isCreate".
    void createNode(const Json::Value* projectJson, AnimationBuilderNode* parent,
                    const Json::Value* nodeJson);
    // Warms the caches a subtree will need, by each node's kind (nodes with an empty "attrs"
    // warm nothing), then its "children".
    static void cacheJsonTree(const Json::Value* projectJson, const Json::Value* nodeJson);
    // Records the sprite-animation file under its id for the project; an id already recorded
    // keeps its first file.
    static void cacheSpriteAnimeJson(const Json::Value* projectJson, const char* file, int id);
    // Records the particle file (one leading "/" dropped) for the project; returns its parsed
    // JSON when it was not recorded yet and loads, else null.
    static const Json::Value* cacheParticleFile(const Json::Value* projectJson, const char* file);
    // Releases what the project's trees cached: sprite-animation files, then particle files.
    // The manager calls it when the project's parsed data goes.
    static void releaseCacheJsonTree(const Json::Value* projectJson);
    static void releaseCacheSpriteAnimeJson(const Json::Value* projectJson);
    static void releasecacheParticleFile(const Json::Value* projectJson);

  protected:
    // Removes the players of this subtree from `root` (destruction path).
    void _removePlayerTree(AnimationBuilderNodeRoot& root);
    // Deletes the tracks and their key arrays.
    void _clearUpDate();
    // Deletes every child, leaving the child list empty. The children are detached one by one
    // from a copy of the list: a child's destructor no longer finds itself in this list, and the
    // list is not walked while it changes.
    void _deleteChildren();

  private:
    friend class AnimationBuilderNodeRoot;

    // Ask the memory for what updateFrame reads, ahead of the call: the tracks and the render
    // node object, then (once the render node has arrived) its engine node. Hints without
    // effect on any value.
    void prefetchFrameData() const;
    // Works out the steady-scale flags of the last updated frame, if not done yet: a scale
    // track is steady when its value flatScaleFrames ahead differs by less than 0.001.
    void _resolveScaleFlat() const;
    void prefetchRenderData() const;
    // Channel updates of g_CurveInfo.
    int _updatePosition(const float* v, int i);
    int _updateRotation(const float* v, int i);
    int _updateAlpha(const float* v, int i);
    int _updateColor(const float* v, int i);
    int _updateSize(const float* v, int i);
    int _updateScale(const float* v, int i);
    int _updateFrame(const float* v, int i);
    int _updateUVRectX(const float* v, int i);
    int _updateUVRectY(const float* v, int i);
    int _updateUVRectW(const float* v, int i);
    int _updateUVRectH(const float* v, int i);
    int _updateRadius(const float* v, int i);
    int _updateStrength(const float* v, int i);
    int _updateDistance(const float* v, int i);
    int _updateOuterRadius(const float* v, int i);
    int _updateTarget(const float* v, int i);
    int _updateAlphaSecond(const float* v, int i);
    int _updateColorSecond(const float* v, int i);
    int _updateOffset(const float* v, int i);
    int _updateShadowBlur(const float* v, int i);
    int _updateThickness(const float* v, int i);
    int _updateAlphaThird(const float* v, int i);
    int _updateColorThird(const float* v, int i);

    TrackList tracks_;
    AnimationBuilderNode* parent_ = nullptr;
    ChildList* children_ = nullptr;
    GL2::NodeBase* renderNode_;
    AnimationBuilderController* controller_;
    const Json::Value* json_ = nullptr;
    AnimationBuilderPlayer* player_ = nullptr;
    const char* name_;
    float startFrame_ = 0.f;
    float lastFrame_ = 0.f;
    float scaleFrame_ = 0.f;
    float scaleAheadFrames_ = 0.f;
    AnimationBuilderNode* dataTarget_ = nullptr;
    uint16_t dataBindMask_ = 0;
    uint16_t kinds_ = 0;
    bool ownsRenderNode_ : 1;
    bool nameBorrowed_ : 1;
    bool hasUserParameters_ : 1;
    bool hitTest_ : 1;
    // Steady scale per axis at the last updated frame; while pending, still to be worked out
    // from scaleFrame_ (see _resolveScaleFlat).
    mutable bool scaleXFlat_ : 1;
    mutable bool scaleYFlat_ : 1;
    mutable bool scaleFlatPending_ : 1;
    bool visualParentDiffers_ : 1;
    bool touchCapture_ : 1;
};

}  // namespace AnimationBuilder
