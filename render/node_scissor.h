#pragma once
// The engine node that clips its subtree to a rectangle of the screen (the visual node of
// every layer root).
//
// The rectangle is given in points with a top-left origin; the clip box is kept in pixels with
// GL's bottom-left origin, scaled by the retina scale. A rectangle of width 0 disables clipping.
// Clipping does not nest: an inner scissor node replaces the outer box and, when it finishes,
// leaves scissoring off for the rest of the outer subtree.

#include <cstdint>

#include "animation/types.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace GL2 {

class NodeScissor : public stage::Node {
  public:
    NodeScissor() = default;

    // Stores r and derives the pixel box from the screen size in points S and the retina
    // scale k: x = k·r.x, y = k·(S.height − r.y − r.height), width = k·r.width,
    // height = k·r.height, each truncated toward zero to 16 bits.
    void setScissorRect(const stage::Rect& r);
    // The rectangle as passed (empty initially).
    const stage::Rect& getScissorRect() const { return rect_; }
    // The pixel box (all 0 initially).
    const AnimationBuilder::TRect<int16_t>& getScissorBox() const { return box_; }

    // With a box of width 0 the normal visit; otherwise the subtree is drawn with the GL
    // scissor test on that box, then the test is turned off.
    void visit() override;

  private:
    AnimationBuilder::TRect<int16_t> box_;
    stage::Rect rect_;
};

}  // namespace GL2
