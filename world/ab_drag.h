#pragma once
// The drag action: makes an engine node draggable by the finger, with inertia after a flick,
// a rubber-band return into its bounds, animated scrolling to a target point and pinch zoom.
// It never finishes (duration: the largest float) and is found on its node by kTag.
//
// Two modes, chosen by the viewport width:
// - free mode (width 0): the node itself follows the finger; its position stays inside the
//   drag area grown by the drag margin, and springs back into the drag area when released
//   outside it;
// - viewport mode: the node is a scroll-and-zoom view. Its content (the node's subtree) moves
//   and scales behind a fixed viewport (0, 0, viewport) of the parent's space through the
//   node's additional transform (node → own → additional → parent); the position is the
//   content offset, kept so that the content (grown by its margin) covers the viewport.
//
// Units: points of the parent's space; velocities in points per second before the velocity
// factors; dt in seconds from the caller. Touch routing calls dragStart / dragMove / dragEnd
// and setScaling for one touch at a time; "setDragEnable" sets the properties; "setPosition"
// calls setTargetPoint / setCenterPoint. Transform changes made during a step reach the node
// at the next step.
//
// A target engine node that carries no animation node (user data) gets a drag without inertia
// or spring-back. GL thread only.

#include <cstdint>

#include "animation/types.h"
#include "engine/action.h"
#include "engine/geometry.h"
#include "world/drag_touch.h"

namespace GL2 {
class NodeBase;
}

namespace Mox {

class ABDrag : public stage::IntervalAction, public DragTouchReceiver {
  public:
    // kTag (4626) and the flag bits routing reads (kDragging 0x01, kConsume 0x02, kPinching
    // 0x20) come from DragTouchReceiver; the others of flags():
    static constexpr uint8_t kMovingToTarget = 0x04;
    static constexpr uint8_t kTransformDirty = 0x08;
    static constexpr uint8_t kInverseDirty = 0x10;
    static constexpr uint8_t kEnablePinch = 0x40;

    // Autoreleased, tagged kTag; duration in seconds (the largest float never finishes).
    static ABDrag* create(float duration);

    // Remembers the render node of the target's animation node (null when it has none), takes
    // the node's position as the drag position and marks the transform dirty, so the bounds
    // are known after the first step. Without a render node the drag position starts at the
    // origin and nothing is applied before the first move.
    void startWithTarget(stage::Node* target) override;
    // Per-frame driver: applies a changed position or transform to the node, then computes
    // the next position (target approach, inertia, spring-back).
    void step(float dt) override;
    // Does nothing: step drives the drag.
    void update(float t) override;
    // A fresh drag with the same duration only (default properties).
    stage::Action* copy() const override;

    // ---- Finger input (touch routing) --------------------------------------------------------

    // A touch began on the node: stops an approach to a target and the inertia.
    void dragStart() override;
    // The finger moved by (dx, dy): the position follows, clamped into the hard bounds.
    void dragMove(float dx, float dy) override;
    // The finger was lifted. (vx, vy): release velocity × 10; elapsedMs: since the last move.
    // Outside a pinch the inertia becomes (vx, vy), with components below velocityThreshold
    // zeroed, both zeroed after more than swipeTimeThreshold ms, and none at all when
    // vx² + vy² ≥ 200. Ends dragging and pinching; the zoom reached becomes the base scale.
    void dragEnd(float vx, float vy, int elapsedMs) override;
    // Two-finger zoom: ratio = current finger distance / distance at the start (> 0, finite;
    // any other ratio is ignored). Only with isEnablePinch. The first call of a pinch moves the
    // pivot to the content point under the viewport centre, which then stays there.
    void setScaling(float ratio) override;
    // A screen point (design units, y downward) in the node's own space.
    stage::Point getLocalPoint(const stage::Point& screenPoint) override;

    // ---- Programmatic moves -------------------------------------------------------------------

    // Scrolls to the drag position p, covering targetVelocity × dt of the remaining way each
    // step, until within √2 of it.
    void setTargetPoint(const stage::Point& p);
    // Scrolls so that content point p ends in the middle of the viewport.
    void setCenterPoint(const stage::Point& p);

    // ---- Properties ("setDragEnable") --------------------------------------------------------

    void setViewport(const stage::Size& size) {
        viewport_ = size;
        boundsStale_ = true;
    }
    const stage::Size& viewport() const { return viewport_; }
    void setContentSize(const stage::Size& size) {
        contentSize_ = size;
        boundsStale_ = true;
    }
    const stage::Size& contentSize() const { return contentSize_; }
    void setContentMargin(const AnimationBuilder::TMargin<float>& margin) {
        contentMargin_ = margin;
        boundsStale_ = true;
    }
    const AnimationBuilder::TMargin<float>& contentMargin() const { return contentMargin_; }
    void setDragArea(const stage::Rect& area) {
        dragArea_ = area;
        boundsStale_ = true;
    }
    const stage::Rect& dragArea() const { return dragArea_; }
    void setDragMargin(const AnimationBuilder::TMargin<float>& margin) {
        dragMargin_ = margin;
        boundsStale_ = true;
    }
    const AnimationBuilder::TMargin<float>& dragMargin() const { return dragMargin_; }
    // Zoom limits; where minScale > maxScale, maxScale wins.
    void setMaxScale(float scale) { maxScale_ = scale; }
    float maxScale() const { return maxScale_; }
    void setMinScale(float scale) { minScale_ = scale; }
    float minScale() const { return minScale_; }
    // Inertia decay per second.
    void setSlowdownRate(float rate) { slowdownRate_ = rate; }
    float slowdownRate() const { return slowdownRate_; }
    // Factors applied to the inertia velocity (x, y).
    void setVelocity(const stage::Point& factors) { velocity_ = factors; }
    const stage::Point& velocity() const { return velocity_; }
    // Rubber-band return rate per second.
    void setTrackBackRate(float rate) { trackBackRate_ = rate; }
    float trackBackRate() const { return trackBackRate_; }
    void setVelocityThreshold(float threshold) { velocityThreshold_ = threshold; }
    float velocityThreshold() const { return velocityThreshold_; }
    // Fraction of the remaining way per second when scrolling to a target.
    void setTargetVelocity(float rate) { targetVelocity_ = rate; }
    float targetVelocity() const { return targetVelocity_; }
    void setSwipeTimeThreshold(int ms) { swipeTimeThreshold_ = ms; }
    int swipeTimeThreshold() const { return swipeTimeThreshold_; }
    // The drag swallows touch routing below it.
    void setIsConsume(bool consume) { setFlag(kConsume, consume); }
    bool isConsume() const { return (flags_ & kConsume) != 0; }
    void setIsEnablePinch(bool enable) { setFlag(kEnablePinch, enable); }
    bool isEnablePinch() const { return (flags_ & kEnablePinch) != 0; }

    // ---- State --------------------------------------------------------------------------------

    uint8_t flags() const { return flags_; }
    unsigned dragFlags() const override { return flags_; }
    bool isDragging() const { return (flags_ & kDragging) != 0; }
    // The drag position: free mode the node's position, viewport mode the content offset.
    const stage::Point& position() const { return position_; }
    const stage::Point& inertia() const { return inertia_; }
    const stage::Point& pivot() const { return pivot_; }
    // The zoom now shown, and the one a pinch starts from.
    float scale() const { return scale_; }
    float baseScale() const { return baseScale_; }
    const stage::Rect& softBounds() const { return softBounds_; }
    const stage::Rect& hardBounds() const { return hardBounds_; }
    // Viewport mode: content space → parent space, with and without the offset.
    const stage::AffineTransform& contentTransform() const { return transform_; }
    const stage::AffineTransform& transformWithoutOffset() const { return transformNoOffset_; }
    // The inverse of contentTransform(), recomputed when it changed.
    const stage::AffineTransform& getInverse();
    GL2::NodeBase* renderNode() const { return renderNode_; }

    // Marks the transform for re-application at the next step (property setters' callers).
    void _updateTransform() { flags_ |= kTransformDirty; }
    // Applies scale, bounds and position (and the content transform) to the node now.
    void _setTransform();
    // Computes the position of the next step.
    void _compute(float dt);
    // Clamps p into the hard (or soft) bounds per axis.
    void _clipPosition(stage::Point& p, bool hard) const;

  private:
    explicit ABDrag(float duration) : IntervalAction(duration) {}
    void setFlag(uint8_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    bool isViewportMode() const { return viewport_.width != 0.f; }
    stage::Point viewportCentre() const {
        return {viewport_.width * 0.5f, viewport_.height * 0.5f};
    }
    // translate(pivot + offset) · scale · translate(margin − pivot).
    stage::AffineTransform contentTransformAt(const stage::Point& offset) const;
    // Recomputes softBounds and hardBounds for the current zoom and pivot.
    void updateBounds();

    stage::Size viewport_;
    stage::Size contentSize_;
    AnimationBuilder::TMargin<float> contentMargin_;
    stage::Rect dragArea_{-50.f, -50.f, 150.f, 150.f};
    AnimationBuilder::TMargin<float> dragMargin_{100.f, 100.f, 100.f, 100.f};
    float maxScale_ = 2.f;
    float minScale_ = 0.5f;
    float slowdownRate_ = 4.f;
    stage::Point velocity_{100.f, 100.f};
    float trackBackRate_ = 20.f;
    float velocityThreshold_ = 0.8f;
    float targetVelocity_ = 2.f;
    int swipeTimeThreshold_ = 100;

    stage::Point position_;
    stage::Point lastPosition_;
    stage::Point targetPoint_;
    stage::Point inertia_;
    stage::Point pivot_;
    float baseScale_ = 1.f;
    float pinchRatio_ = 1.f;
    float scale_ = 1.f;
    float scaleSmoothing_ = 0.4f;
    stage::Rect softBounds_;
    stage::Rect hardBounds_;
    GL2::NodeBase* renderNode_ = nullptr;
    stage::AffineTransform transform_;
    stage::AffineTransform transformNoOffset_;
    stage::AffineTransform inverse_;
    uint8_t flags_ = kInverseDirty;
    // The bounds depend on the zoom, the pivot and the area properties only, not on the
    // position: they are kept until one of those changes.
    bool boundsStale_ = true;
    float boundsScale_ = 0.f;
    stage::Point boundsPivot_;
};

}  // namespace Mox
