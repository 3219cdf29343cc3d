#pragma once
// What touch routing asks of a drag action running on a node's engine node. The drag action
// (found by its tag) implements this interface; routing hands it the touch's start, moves,
// pinch ratio and release, and reads its flags to know whether it swallows the touch. GL
// thread only.

#include "engine/geometry.h"

namespace Mox {

class DragTouchReceiver {
  public:
    // The engine action tag the drag action runs under.
    static constexpr int kTag = 4626;
    // Flag bits read by routing.
    static constexpr unsigned kDragging = 1u << 0;
    static constexpr unsigned kConsume = 1u << 1;
    static constexpr unsigned kPinching = 1u << 5;

    virtual ~DragTouchReceiver() = default;
    // The finger went down on the node.
    virtual void dragStart() = 0;
    // The finger moved by (dx, dy) screen units (design units, y down).
    virtual void dragMove(float dx, float dy) = 0;
    // Two fingers: their distance now over their distance at the start.
    virtual void setScaling(float ratio) = 0;
    // The finger was lifted with the release velocity × 10 (screen units per 10 ms) after
    // elapsedMs without a move.
    virtual void dragEnd(float vx, float vy, int elapsedMs) = 0;
    // A screen point (design units, y down) in the dragged node's space.
    virtual stage::Point getLocalPoint(const stage::Point& screenPoint) = 0;
    // The drag's flag bits (kDragging, kConsume, kPinching, ...).
    virtual unsigned dragFlags() const = 0;
};

}  // namespace Mox
