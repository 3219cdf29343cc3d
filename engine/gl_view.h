#pragma once
// The GL surface as the engine sees it: its frame size in pixels and the design resolution
// stretched over it. No GL calls here: the platform owns the context.
//
// Exact fit: the design area covers the whole frame, scale x = frame width / design width and
// scale y = frame height / design height (no letterbox, aspect not kept).
//
// The host reports touches here in frame pixels (origin top-left); the view converts them to
// design units (x right, y down), keeps each finger's start and previous locations, and hands
// the touch sets to the director's touch dispatcher. GL thread only.

#include <map>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/touch.h"

namespace stage {

enum class ResolutionPolicy { ExactFit };

class GLView : public Ref {
  public:
    // Autoreleased; frame and design size 0 until set.
    static GLView* create();

    // Frame size in pixels. Until a design resolution is set, the design size follows it.
    void setFrameSize(float widthPixels, float heightPixels);
    const Size& frameSize() const { return frameSize_; }
    // Design size in points (> 0 each; other values are ignored with a log line).
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const Size& designResolutionSize() const { return designSize_; }
    // Pixels per design unit, per axis (1 while either size is 0).
    float scaleX() const;
    float scaleY() const;

    // Frame pixels (origin top-left) → design units (origin top-left, y down).
    Point convertToDesign(const Point& pixels) const;

    // Touch input from the host, in frame pixels. ids[i] goes with xs[i], ys[i]. A begin for an
    // id already down restarts that touch; moves, ends and cancels for unknown ids are dropped.
    void handleTouchesBegin(int count, const int* ids, const float* xs, const float* ys);
    void handleTouchesMove(int count, const int* ids, const float* xs, const float* ys);
    void handleTouchesEnd(int count, const int* ids, const float* xs, const float* ys);
    void handleTouchesCancel(int count, const int* ids, const float* xs, const float* ys);
    // Fingers down now.
    size_t activeTouchCount() const { return touches_.size(); }

  private:
    GLView() = default;
    enum class Phase { Began, Moved, Ended, Cancelled };
    void handle(Phase phase, int count, const int* ids, const float* xs, const float* ys);

    Size frameSize_;
    Size designSize_;
    bool designSet_ = false;
    std::map<int, Touch> touches_;
};

}  // namespace stage
