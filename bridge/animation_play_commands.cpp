// Animation sub-commands that play keyframe tags and run engine action sequences.

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/json_reader.h"
#include "animation/player.h"
#include "bridge/detail/animation_handlers.h"
#include "engine/action.h"
#include "engine/action_ease.h"
#include "world/ab_size.h"
#include "world/animation_builder_callback.h"
#include "world/mox_world.h"
#include "world/vq_auto_transparency.h"

namespace bridge::detail {

using AnimationBuilder::AnimationBuilderNodeRoot;
using AnimationBuilder::getBool;
using AnimationBuilder::getFloat;
using AnimationBuilder::getInt;
using AnimationBuilder::LoopFlag;

// "play", "playFrame", "playTag".
void play(const Param& p) {
    const Json::Value& step = *p.params;
    AnimationBuilderNode* target = getTargetNode(step, *p.currentLayer, p.baseNode);
    if (target == nullptr) {
        return;
    }
    // The optional names fall back in chains: "tracking" to "trackingId" to the stream's default,
    // and "id" to "tag" to "name". A step with "name" a and "id" b therefore plays b.
    const char* trackingId = memberString(step, "trackingId", p.defaultTrackingId);
    const char* tracking = memberString(step, "tracking", trackingId);
    const char* name = memberString(step, "name", nullptr);
    const char* tagName = memberString(step, "tag", name);
    const char* tag = memberString(step, "id", tagName);
    const bool autoRemove = getBool(step, "autoRemove", false);
    const bool isPlayChild = getBool(step, "isPlayChild", true);
    const bool isSetupHasWait = getBool(step, "isSetupHasWait", true);
    // The flag has three states: 1 and 0 for an explicit choice, and -1 when the step says
    // nothing, so the player can tell a missing "loop" from a false one.
    const LoopFlag loop = step.isMember("loop")
                              ? static_cast<LoopFlag>(getBool(step, "loop", false) ? 1 : 0)
                              : static_cast<LoopFlag>(-1);
    const float wait = getFloat(step, "wait", 0.f);
    const float startRatio = getFloat(step, "startRatio", 0.f);

    GL2::NodeBase* render = target->getRenderNode();
    // "x" is the switch for the whole position: "y" alone moves nothing, and "x" alone puts y at
    // 0.
    if (step.isMember("x") && render != nullptr) {
        render->engineNode.setPosition(getFloat(step, "x", 0.f), getFloat(step, "y", 0.f));
    }
    if (step.isMember("deg") && render != nullptr) {
        render->engineNode.setRotation(-getFloat(step, "deg", 0.f));
    }
    // Playback started from a base node inherits the speed of that node's player, so it keeps pace
    // unless the step gives its own "speed".
    float defaultSpeed = 1.f;
    if (p.baseNode != nullptr && p.baseNode->getPlayer() != nullptr) {
        defaultSpeed = p.baseNode->getPlayer()->getSpeed();
    }
    float speed = getFloat(step, "speed", defaultSpeed);
    // The player is never given a zero or negative speed: both become 0.1.
    if (speed <= 0.f) {
        speed = 0.1f;
    }
    // -1 means not given, so the sprite speed is left alone. 0 is a real value and is applied, to
    // the descendants as well. The particle speed below follows the same rule.
    const float saSpeed = getFloat(step, "saSpeed", -1.f);
    if (saSpeed >= 0.f) {
        target->setSpriteAnimeSpeed(saSpeed, true);
    }
    const float particleSpeed = getFloat(step, "particleSpeed", -1.f);
    if (particleSpeed >= 0.f) {
        target->setParticleSpeed(particleSpeed, true);
    }
    // Position, rotation and speeds are already applied by now, so a step without any tag name
    // still works as a plain setup of the node.
    if (tag == nullptr) {
        return;
    }
    // -1 and INT_MAX mark bounds that were not given. As a missing "end" becomes INT_MAX, the
    // early return below needs an explicit "end" of -1.
    const int start = getInt(step, "start", -1);
    const int end = getInt(step, "end", INT_MAX);
    const std::string& exec = *p.exec;
    if (exec == "playTag" && start == -1 && end == -1) {
        return;
    }
    AnimationBuilderNodeRoot* root = target->getAnimationBuilderNodeRoot();
    if (root == nullptr) {
        return;
    }
    // "play" ignores the frame bounds altogether, and "playTag" without an "end" is treated the
    // same way. Other cases, such as "playFrame", go to the frame range call at the end.
    const bool wholeTag = exec == "play" || (exec == "playTag" && end == INT_MAX);
    if (wholeTag) {
        // An empty tag starts nothing on this path, while playFrame below receives the tag even
        // when it is empty.
        if (tag[0] != '\0') {
            root->play(tag, target, loop, nullptr, wait, tracking, speed, autoRemove, isPlayChild,
                       isSetupHasWait, startRatio);
        }
        return;
    }
    root->playFrame(static_cast<float>(start), static_cast<float>(end), tag, target, loop, nullptr,
                    wait, tracking, speed, autoRemove, isPlayChild, isSetupHasWait, startRatio);
}

void stop(const Param& p) {
    processSetter(*p.params, *p.currentLayer, PlayerMethod{&AnimationBuilderNodeRoot::stop},
                  p.baseNode);
}

// A node can be moved by its keyframe player and by engine actions, so suspending takes two
// passes. resumePlay has to mirror both, or one of the two kinds of motion would stay frozen.
void suspendPlay(const Param& p) {
    processSetter(*p.params, *p.currentLayer, PlayerMethod{&AnimationBuilderNodeRoot::suspend},
                  p.baseNode);
    processSetter(*p.params, *p.currentLayer, CallABNodeMethod{&GL2::NodeBase::suspendAction},
                  p.baseNode);
}

void resumePlay(const Param& p) {
    processSetter(*p.params, *p.currentLayer, PlayerMethod{&AnimationBuilderNodeRoot::resume},
                  p.baseNode);
    processSetter(*p.params, *p.currentLayer, CallABNodeMethod{&GL2::NodeBase::resumeAction},
                  p.baseNode);
}

void resetAllPlayer(const Param& p) {
    AnimationBuilderNode* target = getTargetNode(*p.params, *p.currentLayer, p.baseNode);
    // The reset covers all players of a root, so it runs only when the step addresses the root
    // itself. A step that names an inner node does nothing.
    if (target != nullptr && target->getAnimationBuilderNodeRoot() == target) {
        target->getAnimationBuilderNodeRoot()->resetAllPlayer();
    }
}

namespace {

// One element of "seq" as an engine action, or null for a name not listed (or none).
stage::FiniteTimeAction* buildAction(const Json::Value& element, const std::string& currentLayer,
                                     const stage::Point& targetScreen) {
    const char* action = memberString(element, "action", nullptr);
    if (action == nullptr) {
        return nullptr;
    }
    const float duration = getFloat(element, "duration", 1.f);
    const std::string name = action;
    if (name == "moveBy") {
        return stage::MoveBy::create(duration, getLocalPosition(element, currentLayer));
    }
    if (name == "moveTo") {
        if (getBool(element, "isLocal", false)) {
            return stage::MoveTo::create(duration, getLocalPosition(element, currentLayer));
        }
        // The target is a screen point, so the move is expressed as an offset from the node's
        // screen position. From (100, 200) to (130, 180) it becomes MoveBy (30, 20), the y
        // difference being negated.
        const stage::Point to = getScreenPosition(element, currentLayer);
        // Screen y grows downward, the engine's upward.
        return stage::MoveBy::create(duration,
                                     stage::Point(to.x - targetScreen.x, -(to.y - targetScreen.y)));
    }
    if (name == "scaleTo") {
        // "scaleX" selects separate axes, with "scaleY" at 1 when missing. Without "scaleX" the
        // single "scale" is used, even if "scaleY" is present.
        if (element.isMember("scaleX")) {
            return stage::ScaleTo::create(duration, getFloat(element, "scaleX", 1.f),
                                          getFloat(element, "scaleY", 1.f));
        }
        return stage::ScaleTo::create(duration, getFloat(element, "scale", 1.f));
    }
    if (name == "delay") {
        return stage::DelayTime::create(duration);
    }
    if (name == "rotateTo") {
        return stage::RotateTo::create(duration, -getFloat(element, "z", 1.f));
    }
    if (name == "sizeBy") {
        return Mox::ABSizeBy::create(duration, AnimationBuilder::getSize(element, "size"));
    }
    if (name == "sizeTo") {
        return Mox::ABSizeTo::create(duration, AnimationBuilder::getSize(element, "size"));
    }
    if (name == "VQAutoTransparency") {
        // Fades the siblings for as long as the node's actions run, whatever "duration" says.
        return VQ::VQAutoTransparency::create(
            std::numeric_limits<float>::max(), getFloat(element, "radius", 1000.f),
            getFloat(element, "dir", 90.f), getFloat(element, "range", 360.f),
            getFloat(element, "alpha", 0.3f));
    }
    // Null tells sequence to leave this element out, and the remaining elements keep their order.
    return nullptr;
}

stage::FiniteTimeAction* withEase(stage::FiniteTimeAction* action, const Json::Value& element) {
    // Easing reshapes progress over a duration, so only interval actions can be wrapped. Other
    // actions come back unchanged, as do those whose "ease" is missing or unknown.
    auto* interval = dynamic_cast<stage::IntervalAction*>(action);
    const char* ease = memberString(element, "ease", nullptr);
    if (interval == nullptr || ease == nullptr) {
        return action;
    }
    const std::string name = ease;
    if (name == "EaseInOut") {
        return stage::EaseInOut::create(interval, 2.f);
    }
    if (name == "EaseIn") {
        return stage::EaseIn::create(interval, 2.f);
    }
    if (name == "EaseOut") {
        return stage::EaseOut::create(interval, 2.f);
    }
    if (name == "EaseOutBounce") {
        return stage::EaseBounceOut::create(interval);
    }
    if (name == "EaseOutBack") {
        return stage::EaseBackOut::create(interval);
    }
    return action;
}

}  // namespace

void sequence(const Param& p) {
    const Json::Value& step = *p.params;
    AnimationBuilderNode* target = getTargetNode(step, *p.currentLayer, p.baseNode);
    if (target == nullptr || target->getRenderNode() == nullptr) {
        return;
    }
    GL2::NodeBase* render = target->getRenderNode();
    // The position is taken once, before the actions are built, because buildAction turns a screen
    // "moveTo" into an offset from it.
    const stage::Point screen = render->getScreenPositon();
    const Json::Value& seq = step["seq"];
    if (!seq.isArray()) {
        return;
    }
    std::vector<stage::FiniteTimeAction*> actions;
    for (const Json::Value& element : seq) {
        if (!element.isObject()) {
            continue;
        }
        // The listener is asked first and can replace a built-in action or supply one under a new
        // name. buildAction is the fallback when it returns null. The action name passed here may
        // itself be null.
        stage::FiniteTimeAction* action = WebViewBridge::callProcessActionListener(
            step, element, memberString(element, "action", nullptr),
            getFloat(element, "duration", 1.f), target);
        if (action == nullptr) {
            action = buildAction(element, *p.currentLayer, screen);
        }
        if (action != nullptr) {
            // Easing is applied here rather than in buildAction, so that actions supplied by the
            // listener can be eased too.
            actions.push_back(withEase(action, element));
        }
    }
    // With nothing to run, the handler leaves before the callback is registered, so the page gets
    // no completion call for an empty sequence.
    if (actions.empty()) {
        return;
    }
    const int callbackId = static_cast<int>(getFloat(step, "callback", -1.f));
    if (callbackId != -1) {
        // The page's completion callback: a one-time registration (count 1, auto-delete) under
        // "action_stop" for the step's tag and the target's layer, raised by the sequence's
        // last action; it stays silent when the target is destroyed first.
        AnimationBuilderNodeRoot* root = target->getAnimationBuilderNodeRoot();
        // Without a root the actions still run, but no completion is registered.
        if (root != nullptr) {
            const char* layer = AnimationBuilder::AnimationBuilderManager::getLayerName(root);
            CallbackParam param;
            param.id = callbackId;
            param.event = "action_stop";
            param.autoDelete = true;
            param.count = 1;
            param.tag = memberString(step, "tag", "");
            param.layer = layer != nullptr ? layer : "";
            CCCallback<MoxController>* completion = MoxWorld::addCCCallback(param, *root, *target);
            // The lambda captures a raw pointer, so the completion object must live until the last
            // action runs. It is also handed to the action as a Ref beside the lambda. Being
            // appended last, it fires after the page's own actions have finished.
            actions.push_back(stage::CallFunction::create(
                static_cast<stage::Ref*>(completion),
                [completion](stage::Node* node) { completion->actionCompleted(node); }));
        }
    }
    render->engineNode.runAction(stage::Sequence::create(actions));
}

}  // namespace bridge::detail
