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

// Hears whether a node is destroyed while the watch lives: code that hands a node to outside
// code (a page callback, a sub-command) checks `destroyed` before it uses the node again. A
// null node is never destroyed. Scoped; GL thread only.
class DestroyWatch : public NotifyDestroyedABNode {
  public:
    explicit DestroyWatch(const AnimationBuilderNode* node) {
        if (node != nullptr) {
            CCCallbackStore::add(node, this);
        }
    }
    ~DestroyWatch() override { CCCallbackStore::remove(this); }
    DestroyWatch(const DestroyWatch&) = delete;
    DestroyWatch& operator=(const DestroyWatch&) = delete;
    void destroyedABNode() override { destroyed = true; }
    bool destroyed = false;
};

}  // namespace AnimationBuilder
