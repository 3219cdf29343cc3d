#pragma once
// TNode binds a NodeBase to one engine node of type T, in one of two forms:
//
//   TNode<EngineKind>   the engine node is part of the TNode object and owned by it;
//   TNode<EngineKind&>  the wrapper refers to an engine node that lives elsewhere (the world
//                       scene wraps itself this way to act as a parent render node) and never
//                       touches its lifetime.
//
// Destruction of the owning form follows the fixed order for embedded engine nodes: stop the
// node's actions, take one extra reference, remove it from its parent with clean-up, destroy
// it, then the NodeBase part. Render nodes that embed an engine node of their own use
// EmbeddedEngineNode for the same sequence.
//
// Both forms have no size, ignore hit-test enabling and scissors; kinds derived from them
// override what they support.

#include <optional>
#include <type_traits>
#include <utility>

#include "animation/types.h"
#include "engine/node.h"
#include "render/node_base.h"

namespace GL2 {

// Holds an engine node inside a render node. Constructed before the NodeBase part (list it as
// the first base) so NodeBase is handed a constructed node; release() destroys the node early,
// in the fixed order, from the render node's destructor.
template <typename T>
class EmbeddedEngineNode {
  public:
    template <typename... Args>
    explicit EmbeddedEngineNode(Args&&... args) {
        node_.emplace(std::forward<Args>(args)...);
    }
    ~EmbeddedEngineNode() { release(); }
    EmbeddedEngineNode(const EmbeddedEngineNode&) = delete;
    EmbeddedEngineNode& operator=(const EmbeddedEngineNode&) = delete;

    T& engine() { return *node_; }
    const T& engine() const { return *node_; }

    // Stops the node's actions, retains it, removes it from its parent with clean-up and
    // destroys it. Idempotent.
    void release() {
        if (!node_) {
            return;
        }
        node_->stopAllActions();
        node_->retain();
        node_->removeFromParent(true);
        node_.reset();
    }

  private:
    std::optional<T> node_;
};

namespace detail {

// The operations both TNode forms share.
class TNodeCommon : public NodeBase {
  public:
    using NodeBase::NodeBase;
    void setSize(const stage::Size& /*size*/) override {}
    stage::Size getSize() override { return stage::Size(0.f, 0.f); }
    void setIsHitTestEnable(bool /*enable*/) override {}
    // Clip box for the subtree in pixels; the base ignores it.
    virtual void setScissor(const AnimationBuilder::TRect<short>& /*box*/) {}
};

}  // namespace detail

template <typename T>
class TNode : private EmbeddedEngineNode<T>, public detail::TNodeCommon {
  public:
    // Constructs the engine node with args.
    template <typename... Args>
    explicit TNode(Args&&... args)
        : EmbeddedEngineNode<T>(std::forward<Args>(args)...),
          detail::TNodeCommon(EmbeddedEngineNode<T>::engine()) {}
    ~TNode() override { EmbeddedEngineNode<T>::release(); }

    T& engine() { return EmbeddedEngineNode<T>::engine(); }
    const T& engine() const { return EmbeddedEngineNode<T>::engine(); }
    static constexpr bool ownsEngineNode() { return true; }
};

template <typename T>
class TNode<T&> : public detail::TNodeCommon {
  public:
    explicit TNode(T& node) : detail::TNodeCommon(node), node_(node) {}

    T& engine() { return node_; }
    const T& engine() const { return node_; }
    static constexpr bool ownsEngineNode() { return false; }

  private:
    T& node_;
};

}  // namespace GL2
