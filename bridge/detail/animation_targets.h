#pragma once
// How an animation sub-command finds the nodes it works on, and the setter machinery that
// applies one operation to a node, its descendants or every loaded layer. GL thread only.

#include <json/value.h>

#include <string>
#include <vector>

#include "animation/json_reader.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/web_view_bridge.h"
#include "engine/geometry.h"
#include "particles/particle_builder.h"
#include "render/node_base.h"
#include "sprite_animation/sa_sprite.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderNode;
using Param = WebViewBridge::ProcessAnimationParam;

// The step's string member key, or def when it is absent or not a string. The text belongs to
// the step.
inline const char* memberString(const Json::Value& step, const char* key,
                                const char* def = nullptr) {
    return AnimationBuilder::getString(step, key, def);
}

// The three member names that name a layer, a top node and a node in a step.
struct TargetKeys {
    const char* layer;
    const char* topNode;
    const char* node;
};
inline constexpr TargetKeys kTargetKeys{"layer", "topNode", "node"};
inline constexpr TargetKeys kVisualParentKeys{"visualParentLayer", "visualParentTopNode",
                                              "visualParentNode"};
inline constexpr TargetKeys kContentKeys{"contentLayer", "contentTopNode", "contentNode"};
inline constexpr TargetKeys kToKeys{"toLayer", "toTopNode", "toNode"};
inline constexpr TargetKeys kAttractorKeys{"attractorLayer", "attractorTopNode", "attractorNode"};

// The layer, top-node and node names a step gives under keys (null where a member is absent
// or not a string), read in one pass over the step's members.
struct TargetNames {
    const char* layer = nullptr;
    const char* topNode = nullptr;
    const char* node = nullptr;
};
TargetNames readTargetNames(const Json::Value& step, const TargetKeys& keys);
// getTargetNodeSub over names already read.
AnimationBuilderNode* resolveTargetNode(const TargetNames& names, const std::string& currentLayer,
                                        const char* defaultName, AnimationBuilderNode* baseNode);

// Resolves the node a step names with keys. Without a node name (and no defaultName) the
// result is baseNode. With a base node, a name beginning with "." is first looked up relative
// to it on the visual tree, then (without a top node) in its own layer; then the named layer
// (else currentLayer) is searched; an unresolved name gives baseNode (null for the page).
AnimationBuilderNode* getTargetNodeSub(const Json::Value& step, const std::string& currentLayer,
                                       const char* defaultName, const TargetKeys& keys,
                                       AnimationBuilderNode* baseNode);
// The step's target ("layer", "topNode", "node").
AnimationBuilderNode* getTargetNode(const Json::Value& step, const std::string& currentLayer,
                                    AnimationBuilderNode* baseNode,
                                    const char* defaultName = nullptr);
AnimationBuilderNode* getVisualTargetNode(const Json::Value& step, const std::string& currentLayer);
AnimationBuilderNode* getContentNode(const Json::Value& step, const std::string& currentLayer,
                                     AnimationBuilderNode* baseNode);
// One entry per element of "nodes" in the step's layer (null entries kept); empty when the
// layer does not exist or "nodes" is not an array.
void getTargetNodeList(const Json::Value& step, const std::string& currentLayer,
                       std::vector<AnimationBuilderNode*>& out);
// "pos" when present; else the engine position (screen position) of "node"; else (0, 0).
stage::Point getLocalPosition(const Json::Value& step, const std::string& currentLayer);
stage::Point getScreenPosition(const Json::Value& step, const std::string& currentLayer);

// ---- Setter machinery ------------------------------------------------------------------

// Applies op to node, then to its logical children in order, depth first.
template <typename Op>
void setterDescendant(AnimationBuilderNode* node, const Op& op) {
    if (node == nullptr) {
        return;
    }
    op(*node);
    if (const auto* children = node->getChildren()) {
        // An operation may change the tree (a stop may remove a player-owned node): walk a
        // copy of the list.
        const auto copy = *children;
        for (auto* child : copy) {
            setterDescendant(child, op);
        }
    }
}

// The animation node carried by an engine node (the render-node hook's owner), or null.
AnimationBuilderNode* animationNodeOf(stage::Node* engineNode);

// Applies op to node, then walks the children of its engine node in the engine's order and
// recurses into each one that carries an animation node.
template <typename Op>
void setterVisualDescendant(AnimationBuilderNode* node, const Op& op) {
    if (node == nullptr) {
        return;
    }
    op(*node);
    GL2::NodeBase* render = node->getRenderNode();
    if (render == nullptr) {
        return;
    }
    const auto children = render->engineNode.children();
    for (stage::Node* child : children) {
        if (child == nullptr) {
            break;
        }
        if (AnimationBuilderNode* carried = animationNodeOf(child)) {
            setterVisualDescendant(carried, op);
        }
    }
}

// Applies op to every loaded layer's whole tree.
template <typename Op>
void processAllSetter(const Op& op) {
    std::vector<AnimationBuilder::AnimationBuilderNodeRoot*> roots;
    for (const auto& [name, root] : AnimationBuilder::AnimationBuilderManager::getLayerMap()) {
        roots.push_back(root);
    }
    for (auto* root : roots) {
        setterDescendant(root, op);
    }
}

// "node": "*" applies op to every layer; otherwise to the target, or with "descendant" to its
// logical (or, with "isVisualTree", visual) descendants too. No target: nothing.
template <typename Op>
void processSetter(const Json::Value& step, const std::string& currentLayer, const Op& op,
                   AnimationBuilderNode* baseNode) {
    const TargetNames names = readTargetNames(step, kTargetKeys);
    if (names.node != nullptr && names.node[0] == '*' && names.node[1] == '\0') {
        processAllSetter(op);
        return;
    }
    AnimationBuilderNode* target = resolveTargetNode(names, currentLayer, nullptr, baseNode);
    if (target == nullptr) {
        return;
    }
    if (!AnimationBuilder::getBool(step, "descendant", false)) {
        op(*target);
    } else if (AnimationBuilder::getBool(step, "isVisualTree", false)) {
        setterVisualDescendant(target, op);
    } else {
        setterDescendant(target, op);
    }
}

// ---- Functors: an operation and the kind test that decides whether a node takes it --------

// A member of the node's keyframe player, through its layer root; nodes without a player are
// skipped.
struct PlayerMethod {
    void (AnimationBuilder::AnimationBuilderNodeRoot::*method)(AnimationBuilderNode*);
    void operator()(AnimationBuilderNode& node) const {
        auto* root = node.getAnimationBuilderNodeRoot();
        if (node.getPlayer() != nullptr && root != nullptr) {
            (root->*method)(&node);
        }
    }
};

// The node's render node as the kind T names, or null when the node is not of that kind:
// any render node for GL2::NodeBase; particle nodes' for the particle builder; sprite-animation
// nodes' for the sprite-animation node.
template <typename T>
T* renderNodeOfKind(AnimationBuilderNode& node);

template <>
inline GL2::NodeBase* renderNodeOfKind<GL2::NodeBase>(AnimationBuilderNode& node) {
    return node.getRenderNode();
}

template <>
inline AnimationBuilder::ParticleBuilder::ParticleBuilderNode*
renderNodeOfKind<AnimationBuilder::ParticleBuilder::ParticleBuilderNode>(
    AnimationBuilderNode& node) {
    return node.particle();
}

template <>
inline AnimationBuilder::SpriteAnimation::SASprite*
renderNodeOfKind<AnimationBuilder::SpriteAnimation::SASprite>(AnimationBuilderNode& node) {
    return node.spriteAnime();
}

// A member of the node's render node of kind T; nodes of other kinds (or without a render
// node) are skipped.
template <typename T>
struct CallABNodeMethod {
    void (T::*method)();
    void operator()(AnimationBuilderNode& node) const {
        if (T* render = renderNodeOfKind<T>(node)) {
            (render->*method)();
        }
    }
};

}  // namespace bridge::detail
