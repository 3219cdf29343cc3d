// Target resolution of the animation sub-commands.

#include "bridge/detail/animation_targets.h"

#include <cstring>

#include "animation/json_reader.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::AnimationBuilderNodeRoot;

AnimationBuilderNode* animationNodeOf(stage::Node* engineNode) {
    return engineNode != nullptr ? static_cast<AnimationBuilderNode*>(engineNode->userData())
                                 : nullptr;
}

// The returned pointers point into step's own strings, so the names must not be used after step is
// changed or destroyed.
TargetNames readTargetNames(const Json::Value& step, const TargetKeys& keys) {
    TargetNames names;
    // Anything but an object gives three null names, which resolveTargetNode then treats as a step
    // that names no target.
    if (!step.isObject()) {
        return names;
    }
    // Steps are small objects: one walk over their members costs less than three look-ups.
    const auto end = step.end();
    for (auto it = step.begin(); it != end; ++it) {
        const char* keyEnd = nullptr;
        const char* key = it.memberName(&keyEnd);
        if (key == nullptr) {
            continue;
        }
        const auto is = [key](const char* wanted) {
            // Comparing the first character rejects most keys without a call to strcmp.
            return key[0] == wanted[0] && std::strcmp(key, wanted) == 0;
        };
        const char** slot = is(keys.node)      ? &names.node
                            : is(keys.layer)   ? &names.layer
                            : is(keys.topNode) ? &names.topNode
                                               : nullptr;
        if (slot != nullptr) {
            // A member of the wrong type counts as absent: "node": 5 leaves node null, and the
            // default name or the base node applies.
            const Json::Value& value = *it;
            *slot = value.isString() ? value.asCString() : nullptr;
        }
    }
    return names;
}

// Searches from the nearest scope outwards: relative to the base node, then the base node's own
// layer, then the named or current layer. The own layer comes first even when the step names
// another one. With a base node in layer "a", the step {"layer":"b","node":"x"} gives the x of "a"
// if there is one, and looks in "b" only after that misses.
AnimationBuilderNode* resolveTargetNode(const TargetNames& names, const std::string& currentLayer,
                                        const char* defaultName, AnimationBuilderNode* baseNode) {
    const char* layer = names.layer != nullptr ? names.layer : currentLayer.c_str();
    const char* name = names.node != nullptr ? names.node : defaultName;
    // With no name at all the base node is the target, and a layer or top node in the step has no
    // effect.
    if (name == nullptr) {
        return baseNode;
    }
    const char* topNode = names.topNode;
    if (baseNode != nullptr) {
        // A relative name that misses is not final: the same text, dot included, goes on to the
        // layer searches below.
        if (name[0] == '.') {
            if (AnimationBuilderNode* relative = baseNode->getRelativeVisualNode(name)) {
                return relative;
            }
        }
        // findNodeUsingCache takes no top node, so a step that gives one skips this search and is
        // resolved by findNodeUsingCacheEx alone.
        if (topNode == nullptr) {
            if (AnimationBuilderNodeRoot* root = baseNode->getAnimationBuilderNodeRoot()) {
                if (AnimationBuilderNode* hit = root->findNodeUsingCache(name, baseNode)) {
                    return hit;
                }
            }
        }
    }
    if (AnimationBuilderNodeRoot* root = AnimationBuilderManager::getAnimeData(layer)) {
        if (AnimationBuilderNode* hit =
                root->findNodeUsingCacheEx(name, topNode != nullptr ? topNode : "")) {
            return hit;
        }
    }
    // A miss gives the same result as a step without a name, so a caller with a base node cannot
    // tell them apart and will act on the base node.
    return baseNode;
}

AnimationBuilderNode* getTargetNodeSub(const Json::Value& step, const std::string& currentLayer,
                                       const char* defaultName, const TargetKeys& keys,
                                       AnimationBuilderNode* baseNode) {
    return resolveTargetNode(readTargetNames(step, keys), currentLayer, defaultName, baseNode);
}

AnimationBuilderNode* getTargetNode(const Json::Value& step, const std::string& currentLayer,
                                    AnimationBuilderNode* baseNode, const char* defaultName) {
    return getTargetNodeSub(step, currentLayer, defaultName, kTargetKeys, baseNode);
}

AnimationBuilderNode* getVisualTargetNode(const Json::Value& step,
                                          const std::string& currentLayer) {
    // The null base node leaves no fallback: a missing or unresolved parent name gives null, not
    // some other node.
    return getTargetNodeSub(step, currentLayer, nullptr, kVisualParentKeys, nullptr);
}

AnimationBuilderNode* getContentNode(const Json::Value& step, const std::string& currentLayer,
                                     AnimationBuilderNode* baseNode) {
    return getTargetNodeSub(step, currentLayer, nullptr, kContentKeys, baseNode);
}

// Appends to out without clearing it, so a caller reusing a vector must empty it first. On an
// unknown layer or a "nodes" that is not an array, out is left as it was.
void getTargetNodeList(const Json::Value& step, const std::string& currentLayer,
                       std::vector<AnimationBuilderNode*>& out) {
    const char* layer = memberString(step, "layer");
    AnimationBuilderNodeRoot* root =
        AnimationBuilderManager::getAnimeData(layer != nullptr ? layer : currentLayer.c_str());
    const Json::Value& nodes = step["nodes"];
    if (root == nullptr || !nodes.isArray()) {
        return;
    }
    const char* topNode = memberString(step, "topNode");
    for (const Json::Value& element : nodes) {
        // Each element yields one entry, which keeps positions in step with the array: ["a", 5,
        // "b"] adds three entries, the middle one null.
        out.push_back(element.isString()
                          ? root->findNodeUsingCacheEx(element.asCString(), topNode ? topNode : "")
                          : nullptr);
    }
}

namespace {

// The order of the tests is the priority: a "pos" member wins over "node". The node is resolved
// without a base node, so an unresolved name, like a node without a render node, ends at (0, 0).
stage::Point positionOf(const Json::Value& step, const std::string& currentLayer, bool screen) {
    if (step.isMember("pos")) {
        return AnimationBuilder::getPoint(step, "pos");
    }
    if (step.isMember("node")) {
        AnimationBuilderNode* node = getTargetNode(step, currentLayer, nullptr);
        if (node != nullptr && node->getRenderNode() != nullptr) {
            GL2::NodeBase* render = node->getRenderNode();
            return screen ? render->getScreenPositon() : render->engineNode.position();
        }
    }
    return {0.f, 0.f};
}

}  // namespace

stage::Point getLocalPosition(const Json::Value& step, const std::string& currentLayer) {
    return positionOf(step, currentLayer, false);
}

stage::Point getScreenPosition(const Json::Value& step, const std::string& currentLayer) {
    return positionOf(step, currentLayer, true);
}

}  // namespace bridge::detail
