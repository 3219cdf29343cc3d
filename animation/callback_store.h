#pragma once
// CCCallbackStore: tells interested objects that an animation node is being destroyed, so
// that nothing keeps a pointer to it. Every node's destructor calls destroyABNode.
// GL thread only.

#include <unordered_map>

namespace AnimationBuilder {

class AnimationBuilderNode;

class NotifyDestroyedABNode {
  public:
    virtual ~NotifyDestroyedABNode() = default;
    virtual void destroyedABNode() = 0;
};

class CCCallbackStore {
  public:
    // Registers `notify` for `node` (several per node allowed; not owned).
    static void add(const AnimationBuilderNode* node, NotifyDestroyedABNode* notify);
    // Erases the first registration of `notify`.
    static void remove(NotifyDestroyedABNode* notify);
    // Calls destroyedABNode() on everything registered for `node`, then forgets the node.
    static void destroyABNode(const AnimationBuilderNode* node);

  private:
    static std::unordered_multimap<const AnimationBuilderNode*, NotifyDestroyedABNode*>&
    _callbackMap();
};

}  // namespace AnimationBuilder
