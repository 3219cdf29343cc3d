#pragma once
// The engine node class used inside render nodes: an engine node kind T (the plain node, the
// sprite, ...) that links back to the animation runtime for hit testing.
//
// Hit-test visit: when the node is visible and hit testing is on, it reports the animation
// node held in its user data before the engine's normal visit, so that hit testing follows
// drawing order.
//
// Hit-test enabling also sets the engine's visit mark, so a plain group node with hit testing
// on is still visited (the engine skips subtrees that neither draw nor are marked). A node
// that draws itself stays marked and keeps drawing when hit testing goes off.

#include <cstdint>
#include <utility>

#include "engine/node.h"
#include "render/runtime_hooks.h"

namespace GL2 {

template <typename T>
class ABCCNode : public T {
  public:
    template <typename... Args>
    explicit ABCCNode(Args&&... args) : T(std::forward<Args>(args)...) {}

    // Called by the owning render node's setIsHitTestEnable.
    void setIsHitTestEnable(bool enable) {
        setFlag(kHitTest, enable);
        this->setVisitMarked(enable);
    }
    bool isHitTestEnable() const { return (flags_ & kHitTest) != 0; }

    // Recorded only; nothing draws from it.
    void setIsDrawRect(bool draw) { setFlag(kDrawRect, draw); }
    bool isDrawRect() const { return (flags_ & kDrawRect) != 0; }

    void visit() override {
        if (this->isVisible() && isHitTestEnable()) {
            detail::orderHitTestNode(this->userData());
        }
        T::visit();
    }

  private:
    static constexpr uint8_t kHitTest = 1u << 0;
    static constexpr uint8_t kDrawRect = 1u << 1;

    void setFlag(uint8_t bit, bool on) {
        flags_ = static_cast<uint8_t>(on ? (flags_ | bit) : (flags_ & ~bit));
    }

    uint8_t flags_ = 0;
};

}  // namespace GL2
