#pragma once
// The director: owns the scheduler and the action manager, holds the GL view and the running
// scene, and runs one frame at a time.
//
// One frame (drawFrame(dt)): the scheduler ticks with dt (it applies its time scale to every
// update, timer and action), the frame hooks begin the frame (GL state, clearing), the running
// scene is visited, the hooks end the frame, and the autorelease pool is drained.
//
// Time: mainLoop() reads platform::HostClock for dt, so the host decides how time moves (real
// time on a device, fixed steps in moxhost and in tests); everything below the director takes
// dt as a parameter.
//
// One process-wide instance, created on first use and never destroyed. GL thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/action_manager.h"
#include "engine/geometry.h"
#include "engine/scheduler.h"
#include "engine/touch.h"

namespace stage {

class GLView;
class Layer;
class Scene;

// What the drawing side does around the visit of each frame; any member may be empty. The
// renderer installs these (GL defaults, viewport, clear, batch flush, draw statistics).
struct FrameHooks {
    // Before the scene is visited.
    std::function<void()> beginFrame;
    // After the visit, before the pool is drained.
    std::function<void()> endFrame;
    // After a GL view is set, and when GL defaults must be restored (context re-created).
    std::function<void()> applyDefaults;
    // Draw calls of the frame just drawn, read after endFrame.
    std::function<unsigned()> drawCallCount;
};

class Director {
  public:
    static Director& instance();

    Scheduler& scheduler() { return scheduler_; }
    ActionManager& actionManager() { return actionManager_; }

    // ---- GL view --------------------------------------------------------------------------------

    // True once a GL view was set (tells a re-created GL context from the first start).
    bool hasGLView() const { return view_ != nullptr; }
    // Retains view (may be null to drop it); runs the applyDefaults hook.
    void setGLView(GLView* view);
    GLView* glView() const { return view_; }
    // Window size in points: the design resolution (0 × 0 without a view).
    Size winSize() const;
    // Frame size in pixels (0 × 0 without a view).
    Size winSizeInPixels() const;
    // Design units → GL units of the running scene (y up), and back.
    Point convertToGL(const Point& viewPoint) const;
    Point convertToUI(const Point& glPoint) const;
    // Device pixels per point for render targets (1 by default; > 0).
    void setContentScaleFactor(float scale);
    float contentScaleFactor() const { return contentScale_; }
    // Runs the applyDefaults hook (restores GL defaults after a context loss).
    void setGLDefaultValues();

    // ---- Scenes and the frame loop --------------------------------------------------------------

    // Makes scene the running scene (retained; the previous one exits and is released). The
    // scene enters the running state at once.
    void runWithScene(Scene* scene);
    Scene* runningScene() const { return scene_; }
    // Exits and releases the running scene and drops every schedule and action.
    void end();

    // Stops / restarts the frame loop: while stopped, mainLoop() does nothing. Restarting
    // makes the next frame's dt 0, so the pause does not reach the game as one long frame.
    void stopAnimation();
    void startAnimation();
    bool isAnimating() const { return animating_; }
    // Seconds per frame the host should aim for (> 0; 1/60 by default). Stored for the host.
    void setAnimationInterval(double seconds);
    double animationInterval() const { return animationInterval_; }

    // The host's per-frame call: dt = HostClock::now() − the previous call's time (0 for the
    // first frame after start or restart; never negative), then drawFrame(dt).
    void mainLoop();
    // One frame with an explicit dt in seconds (≥ 0).
    void drawFrame(double dt);

    // Frames per second from the last frame's dt, in double (0 before two frames).
    float frameRate() const { return frameRate_; }
    // Frames drawn since start.
    uint64_t totalFrames() const { return totalFrames_; }
    // Draw calls of the last completed frame, as the frame hooks report them (0 without).
    unsigned drawCallCount() const { return drawCallsLastFrame_; }

    void setFrameHooks(FrameHooks hooks);
    // Installs the hooks of the engine renderer (Renderer::shared()): GL defaults for the
    // view's frame and design size, begin and end of frame, draw statistics. Needs a current
    // GL context whenever a frame is drawn or a view is set.
    void useRenderer();
    const FrameHooks& frameHooks() const { return hooks_; }

    // ---- Touch dispatch (called by layers and the GL view)
    // ----------------------------------------

    void addTouchLayer(Layer* layer);
    void removeTouchLayer(Layer* layer);
    enum class TouchPhase { Began, Moved, Ended, Cancelled };
    // Hands touches to every registered layer, in registration order.
    void dispatchTouches(TouchPhase phase, const TouchSet& touches);

    // Back to the state of a fresh process (tests): ends the scene, drops the view, hooks,
    // schedules and actions, resets the time scale, counters and interval, drains the pool.
    void reset();

  private:
    Director();

    Scheduler scheduler_;
    ActionManager actionManager_;
    GLView* view_ = nullptr;
    Scene* scene_ = nullptr;
    FrameHooks hooks_;
    std::vector<Layer*> touchLayers_;
    float contentScale_ = 1.f;
    double animationInterval_ = 1.0 / 60.0;
    double lastTime_ = 0.0;
    bool nextDeltaZero_ = true;
    bool animating_ = true;
    float frameRate_ = 0.f;
    uint64_t totalFrames_ = 0;
    unsigned drawCallsLastFrame_ = 0;
};

}  // namespace stage
