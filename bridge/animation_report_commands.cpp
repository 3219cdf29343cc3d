// Animation sub-commands that build nodes, load bundles, configure labels and report node
// positions to the page.

#include <cstdio>
#include <string>
#include <vector>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "proxy/asset_loader.h"
#include "render/label_ttf_node.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::getBool;
using AnimationBuilder::getFloat;

namespace {

// A new node's optional "name" and visual parent, as "duplicateNode" and "createNode" give them.
void nameAndPlace(AnimationBuilderNode& node, const Param& p) {
    const Json::Value& step = *p.params;
    // Both settings are optional: without "name" the node keeps the name it was created with, and
    // without a visual target its visual parent is not touched.
    if (const char* name = memberString(step, "name")) {
        node.setName(name);
    }
    if (AnimationBuilderNode* visualParent = getVisualTargetNode(step, *p.currentLayer)) {
        node.setVisualParent(visualParent);
    }
}

// The layer a node-building step names (the current layer by default), its root and the
// step's "node" path; an empty root when the layer does not exist or the path is missing.
struct NodeSource {
    // The two text pointers refer to the step's JSON or to the current layer's string, so a
    // NodeSource is valid only while the Param's data is.
    const char* layer = nullptr;
    AnimationBuilder::AnimationBuilderNodeRoot* root = nullptr;
    const char* path = nullptr;
};

NodeSource nodeSource(const Param& p) {
    const Json::Value& step = *p.params;
    NodeSource source;
    source.layer = memberString(step, "layer", p.currentLayer->c_str());
    source.path = memberString(step, "node");
    // The root is looked up only when a path exists, so a non-null root also guarantees a non-null
    // path. The callers rely on this and test the root alone.
    source.root =
        source.path != nullptr ? AnimationBuilderManager::getAnimeData(source.layer) : nullptr;
    return source;
}

}  // namespace

void duplicateNode(const Param& p) {
    const Json::Value& step = *p.params;
    const auto [layer, root, path] = nodeSource(p);
    if (root == nullptr) {
        return;
    }
    const char* parentPath = memberString(step, "parentNode", "AnimationBuilderRoot");
    const char* parentTopNode = memberString(step, "parentTopNode", "");
    AnimationBuilderNode* copy = nullptr;
    // A parent below a particular top node needs two lookup names, so the copy is first made
    // without a parent and then attached. Otherwise the manager receives the parent path and does
    // both at once.
    if (parentTopNode[0] != '\0') {
        copy = AnimationBuilderManager::duplicateNode(layer, path, nullptr);
        AnimationBuilderNode* parent =
            copy != nullptr ? root->findNodeUsingCacheEx(parentPath, parentTopNode) : nullptr;
        if (parent != nullptr) {
            parent->addChildren(copy);
        }
    } else {
        copy = AnimationBuilderManager::duplicateNode(layer, path, parentPath);
    }
    if (copy == nullptr) {
        return;
    }
    nameAndPlace(*copy, p);
    // The controller is told after naming and visual placement, so it sees the copy under its
    // final name. The "x" and "y" position is applied only afterwards.
    if (AnimationBuilder::AnimationBuilderController* controller = copy->getController()) {
        controller->action_node_duplicated(copy);
    }
    if (step.isMember("x") && copy->getRenderNode() != nullptr) {
        copy->getRenderNode()->engineNode.setPosition(getFloat(step, "x", 0.f),
                                                      getFloat(step, "y", 0.f));
    }
}

void createNode(const Param& p) {
    const Json::Value& step = *p.params;
    const auto [layer, root, path] = nodeSource(p);
    if (root == nullptr) {
        return;
    }
    // A missing "parentNode" falls back to "AnimationBuilderRoot", the same default as in
    // duplicateNode.
    AnimationBuilderNode* node =
        root->createNode(path, memberString(step, "parentNode", "AnimationBuilderRoot"));
    if (node == nullptr) {
        return;
    }
    nameAndPlace(*node, p);
    GL2::NodeBase* render = node->getRenderNode();
    // The settings below act on the engine node. A node without a render node keeps its name and
    // visual parent and skips the rest.
    if (render == nullptr) {
        return;
    }
    if (step.isMember("x")) {
        render->engineNode.setPosition(getFloat(step, "x", 0.f), getFloat(step, "y", 0.f));
    }
    // The z-order options are changed only when the step gives them, so the new node otherwise
    // keeps its own settings.
    if (step.isMember("isAutoSetZOrder")) {
        render->engineNode.setAutoZOrder(getBool(step, "isAutoSetZOrder", false));
    }
    if (step.isMember("zOrderMaskShift")) {
        render->engineNode.setZOrderMaskShift(
            static_cast<unsigned>(AnimationBuilder::getInt(step, "zOrderMaskShift", 0)));
    }
}

void loadBundle(const Param& p) {
    const Json::Value& bundle = (*p.params)["bundle"];
    if (!bundle.isObject()) {
        return;
    }
    // JsonCpp lists member names in sorted order, so the items are handed to the loader by key and
    // not in the order the page wrote them.
    for (const std::string& key : bundle.getMemberNames()) {
        ABAssetLoader::loadBundleItem(key, bundle[key]);
    }
}

void setFontAutoScale(const Param& p) {
    const Json::Value& step = *p.params;
    // Each missing key is replaced by its default, not by the current setting: a step with only
    // "minFontSize" also sets the interval to 8, the additional value to 3, the maximum to 32 and
    // the frame value to 10.
    const auto read = [&](const char* key, int def) {
        return static_cast<unsigned>(AnimationBuilder::getInt(step, key, def));
    };
    GL2::LabelTTFNode::setAutoScaleUndateInterval(read("interval", 8), read("additional", 3));
    GL2::LabelTTFNode::setConfig(read("minFontSize", 8), read("maxFontSize", 32),
                                 read("flatScaleFrame", 10));
}

void getNodePos(const Param& p) {
    const Json::Value& step = *p.params;
    std::vector<AnimationBuilderNode*> nodes;
    getTargetNodeList(step, *p.currentLayer, nodes);
    const int callbackId = static_cast<int>(getFloat(step, "callback", -1.f));
    if (nodes.empty() || callbackId == -1) {
        return;
    }
    const bool screen = getBool(step, "isScreen", false);
    // The text starts with a comma because it is a fragment to follow other members of a JSON
    // object. Two nodes give ,"pos":[[10,20],[0,0]].
    std::string text = ",\"pos\":[";
    AnimationBuilderNode* first = nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        AnimationBuilderNode* node = nodes[i];
        if (i > 0) {
            text += ",";
        }
        // The first real node speaks for the whole list: its controller and root carry the report.
        if (node != nullptr && first == nullptr) {
            first = node;
        }
        GL2::NodeBase* render = node != nullptr ? node->getRenderNode() : nullptr;
        if (render == nullptr) {
            // The placeholder keeps the array aligned with the node list, so the page can match
            // entries by index.
            text += "[0,0]";
            continue;
        }
        const stage::Point at = screen ? render->getScreenPositon() : render->engineNode.position();
        char pair[48];
        // Fractions are cut toward zero, so 10.9 is reported as 10. Two ints of up to 11
        // characters plus brackets, comma and terminator need at most 26 of the 48 bytes.
        std::snprintf(pair, sizeof pair, "[%d,%d]", static_cast<int>(at.x), static_cast<int>(at.y));
        text += pair;
    }
    text += "]";
    if (first == nullptr || first->getController() == nullptr) {
        return;
    }
    // The action data is built on the first call and reused, so the address passed to the
    // parameter stays valid after this handler returns.
    static AnimationBuilder::ActionData positionAction("action_getNodePos");
    AnimationBuilder::ActionParameter parameter(first->getAnimationBuilderNodeRoot(), first,
                                                &positionAction, memberString(step, "tag"),
                                                "action_getNodePos", nullptr, true);
    // The positions must be attached before action_custom is called, since that call takes the
    // parameter as it stands.
    parameter.setAdditionalParam(text);
    first->getController()->action_custom(parameter);
}

}  // namespace bridge::detail
