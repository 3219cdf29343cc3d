/*
 * Filters the actions reported by the animation runtime and hands the matching ones to a
 * controller's member function. The node text is split once at construction; each reported action
 * then runs through _matches, whose last step spends the count. The sequence variant owns a
 * parameter built in advance: actionCompleted sends it through the node's controller, and callback
 * recognises it by its address when it is dispatched.
 */
#include "world/animation_builder_callback.h"

#include <sstream>

#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/node.h"

using AnimationBuilder::ActionParameterBase;
using AnimationBuilder::AnimationBuilderNode;

// ---- AnimationBuilderCallback --------------------------------------------------------------

template <typename Controller>
AnimationBuilderCallback<Controller>::AnimationBuilderCallback(Controller& controller,
                                                               Function function,
                                                               const CallbackParam& param)
    : CallbackBase(param.id, param.autoDelete),
      controller_(controller),
      function_(function),
      layer_(param.layer),
      topNode_(param.topNode),
      node_(param.node),
      tag_(param.tag),
      trackingId_(param.trackingId),
      callbackParam_(param.callbackParam),
      count_(param.count) {
    // "A B C": a node C with an ancestor B, which has an ancestor A.
    if (node_.find_first_of(" \t\n") != std::string::npos) {
        std::istringstream words(node_);
        std::string word;
        while (words >> word) {
            ancestors_.push_back(word);
        }
        // For "A B C" the list first holds all three words; C moves to node_ and A, B remain. A
        // text of whitespace only yields no words, so the node filter ends up empty and passes.
        node_ = ancestors_.empty() ? std::string() : ancestors_.back();
        if (!ancestors_.empty()) {
            ancestors_.pop_back();
        }
    }
}

template <typename Controller>
bool AnimationBuilderCallback<Controller>::isAutoDelete() const {
    return count_ == 0 && CallbackBase::isAutoDelete();
}

template <typename Controller>
void AnimationBuilderCallback<Controller>::layerDestroed(const char* layerName) {
    if (layerName != nullptr && layer_ == layerName) {
        layerDestroyed_ = true;
    }
}

template <typename Controller>
void AnimationBuilderCallback<Controller>::callback(int id, ActionParameterBase& parameter) {
    // The layer flag is tested first, so a destroyed layer's callback spends no count.
    if (layerDestroyed_ || !_matches(parameter)) {
        return;
    }
    (controller_.*function_)(id, parameter, *this);
}

namespace {

bool equal(const std::string& filter, const char* value) {
    // The null test must precede the comparison, since comparing a std::string with a null pointer
    // is undefined.
    return filter.empty() || (value != nullptr && filter == value);
}

}  // namespace

template <typename Controller>
bool AnimationBuilderCallback<Controller>::_matches(ActionParameterBase& parameter) {
    if (!equal(layer_, parameter.GetLayerName()) || !equal(tag_, parameter.GetTagName()) ||
        !equal(node_, parameter.GetNodeName())) {
        return false;
    }
    AnimationBuilderNode* node = parameter.GetNode();
    if (!ancestors_.empty()) {
        AnimationBuilderNode* at = node;
        // Searches from the innermost name outward, each search starting at the node just found:
        // for "A B C", B above the node, then A above that B. A null node skips the loop and fails
        // below.
        for (auto it = ancestors_.rbegin(); it != ancestors_.rend() && at != nullptr; ++it) {
            at = at->findAncestor(it->c_str());
        }
        if (at == nullptr) {
            return false;
        }
    }
    if (!topNode_.empty() && (node == nullptr || node->findAncestor(topNode_.c_str()) == nullptr)) {
        return false;
    }
    if (!equal(trackingId_, parameter.GetTrackingId())) {
        return false;
    }
    if (count_ == -1) {
        return true;
    }
    if (count_ == 0) {
        return false;
    }
    // Reached only when every filter has passed, so a mismatch costs nothing. With a count of 3,
    // two matches leave 2 and 1 and fail, the third reaches 0 and passes, and later ones stop at
    // the zero test above.
    return --count_ == 0;
}

// ---- CCCallback ----------------------------------------------------------------------------

template <typename Controller>
CCCallback<Controller>::CCCallback(Controller& controller,
                                   typename AnimationBuilderCallback<Controller>::Function function,
                                   const CallbackParam& param,
                                   AnimationBuilder::AnimationBuilderNodeRoot& root,
                                   AnimationBuilderNode& node)
    : AnimationBuilderCallback<Controller>(controller, function, param),
      ccTag_(param.tag),
      ccEvent_(param.event),
      actionData_(ccEvent_.c_str()),
      parameter_(&root, &node, &actionData_, ccTag_.c_str(), ccEvent_.c_str(), nullptr, true) {
    // parameter_ is built from ccTag_, ccEvent_ and actionData_, which must stay declared before
    // it because members are initialised in declaration order.
    AnimationBuilder::CCCallbackStore::add(&node, this);
}

template <typename Controller>
CCCallback<Controller>::~CCCallback() {
    AnimationBuilder::CCCallbackStore::remove(this);
}

template <typename Controller>
void CCCallback<Controller>::callback(int id, ActionParameterBase& parameter) {
    // Its own parameter still has to pass the base class's filters and count.
    if (&parameter == &parameter_) {
        AnimationBuilderCallback<Controller>::callback(id, parameter);
    }
}

template <typename Controller>
void CCCallback<Controller>::actionCompleted(stage::Node* engineNode) {
    // The destroyed flag is checked before the user data is read, as that pointer could still
    // refer to the destroyed animation node.
    if (nodeDestroyed_ || engineNode == nullptr) {
        return;
    }
    auto* node = static_cast<AnimationBuilderNode*>(engineNode->userData());
    if (node != nullptr && node->getController() != nullptr) {
        node->getController()->action_custom(parameter_);
    }
}

// The member templates are defined in this source file, so another controller type needs its own
// instantiation here to link.
template class AnimationBuilderCallback<MoxController>;
template class CCCallback<MoxController>;
