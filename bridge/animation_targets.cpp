// Target resolution of the animation sub-commands.

#include "bridge/detail/animation_targets.h"

#include "animation/json_reader.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::AnimationBuilderNodeRoot;

AnimationBuilderNode* animationNodeOf(stage::Node* engineNode) {
    return engineNode != nullptr ? static_cast<AnimationBuilderNode*>(engineNode->userData())
                                 : nullptr;
}

AnimationBuilderNode* getTargetNodeSub(const Json::Value& step, const std::string& currentLayer,
                                       const char* defaultName, const TargetKeys& keys,
                                       AnimationBuilderNode* baseNode) {
    const char* layer = memberString(step, keys.layer);
    if (layer == nullptr) {
        layer = currentLayer.c_str();
    }
    const char* name = memberString(step, keys.node);
    if (name == nullptr) {
        name = defaultName;
    }
    if (name == nullptr) {
        return baseNode;
    }
    const char* topNode = memberString(step, keys.topNode);
    if (baseNode != nullptr) {
        if (name[0] == '.') {
            if (AnimationBuilderNode* relative = baseNode->getRelativeVisualNode(name)) {
                return relative;
            }
        }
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
    return baseNode;
}

AnimationBuilderNode* getTargetNode(const Json::Value& step, const std::string& currentLayer,
                                    AnimationBuilderNode* baseNode, const char* defaultName) {
    return getTargetNodeSub(step, currentLayer, defaultName, kTargetKeys, baseNode);
}

AnimationBuilderNode* getVisualTargetNode(const Json::Value& step,
                                          const std::string& currentLayer) {
    return getTargetNodeSub(step, currentLayer, nullptr, kVisualParentKeys, nullptr);
}

AnimationBuilderNode* getContentNode(const Json::Value& step, const std::string& currentLayer,
                                     AnimationBuilderNode* baseNode) {
    return getTargetNodeSub(step, currentLayer, nullptr, kContentKeys, baseNode);
}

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
        out.push_back(element.isString()
                          ? root->findNodeUsingCacheEx(element.asCString(), topNode ? topNode : "")
                          : nullptr);
    }
}

namespace {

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
