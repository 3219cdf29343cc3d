/*
 * Keeps one process-wide map from a node to the objects that want to hear of its destruction. An
 * entry leaves it through remove or when destroyABNode announces the node, whichever comes first.
 */
#include "animation/callback_store.h"

#include <vector>

namespace AnimationBuilder {

std::unordered_multimap<const AnimationBuilderNode*, NotifyDestroyedABNode*>&
CCCallbackStore::_callbackMap() {
    static std::unordered_multimap<const AnimationBuilderNode*, NotifyDestroyedABNode*> map;
    return map;
}

void CCCallbackStore::add(const AnimationBuilderNode* node, NotifyDestroyedABNode* notify) {
    _callbackMap().emplace(node, notify);
}

// The map is keyed by node, so finding an observer takes a walk over the entries. One that is not
// registered, such as a DestroyWatch already notified, changes nothing.
void CCCallbackStore::remove(NotifyDestroyedABNode* notify) {
    auto& map = _callbackMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second == notify) {
            map.erase(it);
            return;
        }
    }
}

void CCCallbackStore::destroyABNode(const AnimationBuilderNode* node) {
    auto& map = _callbackMap();
    if (map.empty()) {
        return;
    }
    // Taken out first: a notified object may remove itself or register again.
    std::vector<NotifyDestroyedABNode*> notified;
    const auto range = map.equal_range(node);
    for (auto it = range.first; it != range.second; ++it) {
        notified.push_back(it->second);
    }
    map.erase(node);
    // An observer must live until its turn: remove cannot reach this list.
    for (NotifyDestroyedABNode* notify : notified) {
        notify->destroyedABNode();
    }
}

}  // namespace AnimationBuilder
