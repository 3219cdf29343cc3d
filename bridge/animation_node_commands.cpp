// Animation sub-commands that edit nodes (tree, visual parents, properties) and the page's
// callbacks.

#include <cstdio>
#include <string>

#include "animation/json_reader.h"
#include "animation/manager.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "bridge/detail/animation_handlers.h"
#include "bridge/platform_bridge.h"
#include "world/ab_drag.h"
#include "world/mox_world.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::AnimationBuilderNodeRoot;
using AnimationBuilder::getBool;
using AnimationBuilder::getFloat;

namespace {

// Null is an ordinary result, so each handler tests it before use. Params and currentLayer are
// dereferenced here and must be set, while baseNode is passed on as it is and may be null.
AnimationBuilderNode* target(const Param& p, const char* defaultName = nullptr) {
    return getTargetNode(*p.params, *p.currentLayer, p.baseNode, defaultName);
}

// The target's engine node, or null without target or render node.
stage::Node* targetEngineNode(const Param& p) {
    AnimationBuilderNode* node = target(p);
    // The address leads into the node's render node, so it is meant for use within the current
    // command and not for keeping.
    return node != nullptr && node->getRenderNode() != nullptr ? &node->getRenderNode()->engineNode
                                                               : nullptr;
}

}  // namespace

// Removal takes one of two routes. A root registered under a layer name goes through the manager,
// and a node below it, or a root without a layer name, is deleted directly.
void deleteNode(const Param& p) {
    AnimationBuilderNode* node = target(p);
    if (node == nullptr) {
        return;
    }
    // A layer's root belongs to the layer map: the layer goes as "destroyLayer" removes it (its
    // callbacks and caches, and after the layer's own frame update when one of its actions asks).
    if (node->getAnimationBuilderNodeRoot() == node) {
        // The cast is unchecked, but the comparison above has just shown that the node is its own
        // root.
        const auto* root = static_cast<const AnimationBuilderNodeRoot*>(node);
        if (const char* layer = AnimationBuilderManager::getLayerName(root)) {
            // The temporary string is a copy of the name that lives until the call ends, so
            // removeData can drop the layer entry without depending on the storage behind "layer".
            AnimationBuilderManager::removeData(std::string(layer).c_str());
            return;
        }
    }
    node->deleteNode();
}

// The parent is searched from the target's own root, so "parentNode" names a node of the same tree
// even when the step was issued for another current layer.
void setParent(const Param& p) {
    AnimationBuilderNode* node = target(p);
    const char* parentName = memberString(*p.params, "parentNode");
    if (node == nullptr || parentName == nullptr ||
        node->getAnimationBuilderNodeRoot() == nullptr) {
        return;
    }
    AnimationBuilderNode* parent =
        node->getAnimationBuilderNodeRoot()->findNodeUsingCacheEx(parentName, "");
    // An unknown name leaves the tree as it was, and a node that names itself is not added to its
    // own children.
    if (parent != nullptr && parent != node) {
        parent->addChildren(node);
    }
}

void setVisualParent(const Param& p) {
    AnimationBuilderNode* node = target(p);
    // Unlike target(), this lookup gets no base node, so the visual parent depends only on the
    // step and the current layer.
    AnimationBuilderNode* parent = getVisualTargetNode(*p.params, *p.currentLayer);
    if (node != nullptr && parent != nullptr) {
        node->setVisualParent(parent);
    }
}

// Here "node" names the child to detach, not the command's target. The parent comes from the
// step's visual-target keys.
void removeVisualChild(const Param& p) {
    const char* name = memberString(*p.params, "node");
    AnimationBuilderNode* parent = getVisualTargetNode(*p.params, *p.currentLayer);
    if (name == nullptr || parent == nullptr) {
        return;
    }
    // Only the first character is tested, so "*" and "*abc" both clear the whole list.
    if (name[0] == '*') {
        parent->removeAllVisualChildren();
        return;
    }
    // The search stays within this parent's visual tree, so a node of the same name elsewhere is
    // not touched.
    if (AnimationBuilderNode* child = parent->findOnVisualTree(name)) {
        parent->removeVisualChild(child);
    }
}

void setParam(const Param& p) {
    AnimationBuilderNode* node = target(p, "AnimationBuilderRoot");
    // A missing "param" reads as a JSON null, which the isObject test below rejects together with
    // arrays and plain values.
    const Json::Value& param = (*p.params)["param"];
    if (node == nullptr || !param.isObject()) {
        return;
    }
    // User parameters are stored as text, so each JSON value is converted first: true becomes
    // "true", 5 becomes "5" and 0.5 becomes "0.500000".
    for (const std::string& key : param.getMemberNames()) {
        const Json::Value& value = param[key];
        char text[64];
        // Strings bypass the fixed buffer, so their length is not bound by its 64 bytes.
        if (value.isString()) {
            node->setUserParameter(key.c_str(), value.asCString());
            continue;
        }
        if (value.isBool()) {
            // The integer test must stay ahead of the double test, because JsonCpp can report an
            // integer as a double too, and 5 would then be stored as "5.000000".
            std::snprintf(text, sizeof text, "%s", value.asBool() ? "true" : "false");
        } else if (value.isInt()) {
            std::snprintf(text, sizeof text, "%d", value.asInt());
        } else if (value.isDouble()) {
            std::snprintf(text, sizeof text, "%f", value.asDouble());
        } else {
            // Null, arrays and objects have no text form here, so the parameter keeps its earlier
            // value and the loop moves on.
            continue;
        }
        node->setUserParameter(key.c_str(), text);
    }
}

void setVisible(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        // A step that omits "visible" hides the node.
        node->setVisible(getBool(*p.params, "visible", false));
    }
}

void setPosition(const Param& p) {
    const Json::Value& step = *p.params;
    AnimationBuilderNode* node = target(p);
    if (node == nullptr || node->getRenderNode() == nullptr) {
        return;
    }
    GL2::NodeBase* render = node->getRenderNode();
    stage::Node& engine = render->engineNode;
    // The tag stands in for a type check: the static_cast is valid only as long as no other kind
    // of action carries ABDrag::kTag.
    auto* drag = static_cast<Mox::ABDrag*>(engine.actionByTag(Mox::ABDrag::kTag));
    // A running drag scrolls to the point (or brings the content point "center" to the middle
    // of its viewport) instead of the node jumping there; "center" needs no point of its own.
    if (drag != nullptr && step.isMember("center")) {
        drag->setCenterPoint(AnimationBuilder::getPoint(step, "center"));
    } else if (step.isMember("point") || step.isMember("x") || step.isMember("y")) {
        // Starting from the current position lets a step change one axis: at (10, 20), a step with
        // only "x" 50 gives (50, 20). If "point" is present it wins, and "x" and "y" are ignored.
        stage::Point point = engine.position();
        if (step.isMember("point")) {
            point = AnimationBuilder::getPoint(step, "point");
        } else {
            point.x = getFloat(step, "x", point.x);
            point.y = getFloat(step, "y", point.y);
        }
        if (drag != nullptr) {
            drag->setTargetPoint(point);
        } else {
            engine.setPosition(point);
        }
    }
    if (getBool(step, "toLocal", false)) {
        // The reference is looked up with neither base node nor default name. Without it, or
        // without its render node, the position set above stands.
        AnimationBuilderNode* reference =
            getTargetNodeSub(step, *p.currentLayer, nullptr, kToKeys, nullptr);
        if (reference != nullptr && reference->getRenderNode() != nullptr) {
            // This must be read after the position change above, so that a point given in the same
            // step is already included.
            const stage::Point screen = render->getScreenPositon();
            engine.setPosition(
                reference->getRenderNode()->engineNode.nodeToParentTransform().apply(screen));
        }
    }
}

void setScale(const Param& p) {
    AnimationBuilderNode* node = target(p);
    // A missing "scale" leaves the node unchanged, whereas setRot and setAlpha fall back to 0 when
    // their value is missing.
    if (node != nullptr && node->getRenderNode() != nullptr && (*p.params).isMember("scale")) {
        const stage::Point scale = AnimationBuilder::getPoint(*p.params, "scale");
        node->getRenderNode()->setScale({scale.x, scale.y});
    }
}

void setRot(const Param& p) {
    if (stage::Node* engine = targetEngineNode(p)) {
        // The page's rotation runs opposite to the engine's, so "z" 90 is set as -90. The "deg" of
        // play and the "z" of rotateTo are negated in the same way.
        engine->setRotation(-getFloat(*p.params, "z", 0.f));
    }
}

void setAlpha(const Param& p) {
    if (stage::Node* engine = targetEngineNode(p)) {
        engine->setAlpha(getFloat(*p.params, "alpha", 0.f));
    }
}

void setIsCascadeAlpha(const Param& p) {
    if (stage::Node* engine = targetEngineNode(p)) {
        engine->setCascadeAlpha(getBool(*p.params, "isCascade", false));
    }
}

void setColor(const Param& p) {
    AnimationBuilderNode* node = target(p);
    if (node == nullptr || node->getRenderNode() == nullptr) {
        return;
    }
    // A float represents integers up to 2^24 exactly, so a 24-bit colour survives getFloat. For
    // example, 16744448 is 0xff8000, which splits into 255, 128 and 0 and is set as 1.0, about
    // 0.502 and 0.0.
    const auto rgb = static_cast<unsigned>(getFloat(*p.params, "rgb", 0.f));
    node->getRenderNode()->setRGB({static_cast<float>((rgb >> 16) & 0xff) / 255.f,
                                   static_cast<float>((rgb >> 8) & 0xff) / 255.f,
                                   static_cast<float>(rgb & 0xff) / 255.f});
}

void setZOrder(const Param& p) {
    AnimationBuilderNode* node = target(p);
    if (node != nullptr && node->getRenderNode() != nullptr) {
        // The cast drops the fraction toward zero, so 2.7 gives 2 and -2.7 gives -2.
        node->getRenderNode()->setZOrder(static_cast<int>(getFloat(*p.params, "z", 0.f)));
    }
}

void setIsAntiAlias(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        // The default is true here, unlike the other switches in these handlers, so an empty step
        // turns anti-aliasing on.
        node->setIsAntiAlias(getBool(*p.params, "isAntiAlias", true));
    }
}

void setIsDrawRect(const Param& p) {
    AnimationBuilderNode* node = target(p);
    if (node != nullptr && node->getRenderNode() != nullptr) {
        node->getRenderNode()->setIsDrawRect(getBool(*p.params, "isDrawRect", false));
    }
}

void setSASpeed(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        // A missing "speed" restores the normal rate of 1. Descendants are included only on
        // request, while play passes true for them when it sets the same speed.
        node->setSpriteAnimeSpeed(getFloat(*p.params, "speed", 1.f),
                                  getBool(*p.params, "descendant", false));
    }
}

void setParticleSpeed(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        node->setParticleSpeed(getFloat(*p.params, "speed", 1.f),
                               getBool(*p.params, "descendant", false));
    }
}

void setIsHitTestEnable(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        node->setIsHitTestEnable(getBool(*p.params, "isHitTest", false));
    }
}

void setIsTouchCapture(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        node->setIsTouchCapture(getBool(*p.params, "isCapture", false));
    }
}

// A rectangle (the node's own space) with a width or height of 0 registers nothing; the
// hit-test switch changes only when it is given.
void addTouchRect(const Param& p) {
    AnimationBuilderNode* node = target(p);
    if (node == nullptr) {
        return;
    }
    // A missing "rect" yields an empty rectangle, which fails the size test below, so a step can
    // change the hit-test switch alone.
    const stage::Rect rect = AnimationBuilder::getRect(*p.params, "rect", stage::Rect());
    if (rect.size.width != 0.f && rect.size.height != 0.f) {
        AnimationBuilder::TouchTest::addHitBounds(
            *node, rect, AnimationBuilder::getString(*p.params, "name", ""));
    }
    if (p.params->isObject() && p.params->isMember("isHitTestEnable")) {
        node->setIsHitTestEnable(getBool(*p.params, "isHitTestEnable", false));
    }
}

void clearTouchRect(const Param& p) {
    if (AnimationBuilderNode* node = target(p)) {
        // Removal is by node alone: a rectangle name in the step plays no part.
        AnimationBuilder::TouchTest::removeHitBounds(*node);
    }
}

// Each given key sets the touch layer's long-tap delay (seconds), long-tap consume or
// movement tolerance (squared view units).
void setToutchParam(const Param& p) {
    MoxWorld* world = MoxWorld::getMoxWorld();
    const Json::Value& step = *p.params;
    if (world == nullptr || !step.isObject()) {
        return;
    }
    // The key must keep this spelling, since it is matched literally. The value is multiplied by
    // 1000 for the world, so 0.5 is passed as 500.
    if (step.isMember("longTapTreshold")) {
        world->setLongTapThreshold(getFloat(step, "longTapTreshold", 0.5f) * 1000.f);
    }
    if (step.isMember("longTapConsume")) {
        world->setLongTapConsume(getBool(step, "longTapConsume", false));
    }
    if (step.isMember("calibration")) {
        world->setCalibration(getFloat(step, "calibration", 25.f));
    }
}

void setIsSendTouchEventAll(const Param& p) {
    // This is a static setting, so it needs no existing world, unlike setToutchParam.
    MoxWorld::setIsSendTouchEventAll(getBool(*p.params, "isSendAll", false));
}

void addCallback(const Param& p) {
    const Json::Value& step = *p.params;
    // -1 stands for "no callback", here and in the other handlers that read an id, so the page
    // cannot use it as a real id.
    const int id = static_cast<int>(getFloat(step, "callback", -1.f));
    const char* event = memberString(step, "event");
    if (id == -1 || event == nullptr) {
        return;
    }
    CallbackParam param;
    param.id = id;
    param.event = event;
    param.autoDelete = getBool(step, "autoDelete", false);
    const auto count = static_cast<unsigned>(AnimationBuilder::getInt(step, "count", 0));
    // A missing or zero count is stored as -1, while a count of 3 stays 3.
    param.count = count == 0 ? -1 : static_cast<int>(count);
    // Missing keys become empty strings, because a std::string must not be built from a null
    // pointer.
    const auto text = [&](const char* key) {
        const char* value = memberString(step, key);
        return std::string(value != nullptr ? value : "");
    };
    param.tag = text("tag");
    param.topNode = text("topNode");
    param.node = text("node");
    param.layer = text("layer");
    param.trackingId = text("trackingId");
    param.callbackParam = text("callbackParam");
    MoxWorld::controller().addCallback(param);
}

void removeCallback(const Param& p) {
    const int id = static_cast<int>(getFloat(*p.params, "callback", -1.f));
    if (id != -1) {
        MoxWorld::controller().removeCallback(id);
    }
}

void processAnimationCallback(const Param& p) {
    const int id = static_cast<int>(getFloat(*p.params, "callback", -1.f));
    if (id != -1) {
        // The page is called directly with an empty JSON object, without going through the
        // registrations that addCallback makes.
        PlatformBridge::callCallback(id, "{}");
    }
}

}  // namespace bridge::detail
