#pragma once
// Size actions: interval actions that animate the size of the render node behind an engine
// node (GL2::NodeBase::setSize), for the page's "sequence" steps "sizeTo" and "sizeBy".
//
// The target engine node must carry an animation node (its user data) with a render node;
// on any other node the action runs for its duration and changes nothing. Sizes are in design
// units. GL thread only.

#include "engine/action.h"
#include "engine/geometry.h"

namespace GL2 {
class NodeBase;
}

namespace Mox {

// Animates the render node's size from its size at the start to an end size.
class ABSizeTo : public stage::IntervalAction {
  public:
    // Autoreleased; duration in seconds (≥ 0).
    static ABSizeTo* create(float duration, const stage::Size& size);
    // (Re)sets the duration and the end size of an unstarted action.
    bool initWithDuration(float duration, const stage::Size& size);

    // Remembers the render node of the target's animation node and its current size; the
    // delta becomes end − start. Without a render node the action does nothing.
    void startWithTarget(stage::Node* target) override;
    // Sets start + t × delta (t in 0..1) when a render node is known.
    void update(float t) override;
    stage::Action* copy() const override;

    const stage::Size& endSize() const { return end_; }
    const stage::Size& sizeDelta() const { return delta_; }

  protected:
    ABSizeTo(float duration, const stage::Size& size);
    // Called by startWithTarget once the render node and its start size are known: fixes the
    // size the action does not keep from create(), here the delta (end − start).
    virtual void settleFromStart();

    stage::Size end_;
    stage::Size start_;
    stage::Size delta_;
    GL2::NodeBase* renderNode_ = nullptr;
};

// Animates the render node's size by a delta from its size at the start.
class ABSizeBy : public ABSizeTo {
  public:
    // Autoreleased; delta in design units (may be negative).
    static ABSizeBy* create(float duration, const stage::Size& delta);
    bool initWithDuration(float duration, const stage::Size& delta);

    stage::Action* copy() const override;
    // An ABSizeBy with the same duration and the negated delta (autoreleased).
    stage::Action* reverse() const override;

  private:
    ABSizeBy(float duration, const stage::Size& delta);
    // Keeps the delta passed to create(); the end size follows from the start.
    void settleFromStart() override;
};

}  // namespace Mox
