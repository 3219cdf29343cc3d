#pragma once
// Runs parsed script steps against a runtime on the headless GL surface, as the Android host
// would: frames paced by the runtime's frame interval (1/60 s unless the page changed it) on the
// manual host clock, so frame N is the same on every run; touches, showGL, the app's
// life cycle, context losses, and PNG snapshots of the current frame.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/moxhost/runtime.h"
#include "host/moxhost/script.h"
#include "platform/gl_context.h"
#include "platform/image.h"

namespace moxhost {

class ScriptRunner {
  public:
    // Where a script's touch goes in place of the runtime (a host that routes touches between
    // the runtime and a web view). False with message set when it cannot be delivered.
    using TouchRoute =
        std::function<bool(TouchPhase phase, int id, float x, float y, std::string& message)>;

    // gl is current on the calling thread; both outlive the runner. Snapshots go into outDir,
    // which is created when the first snapshot is written. Puts the host clock in manual mode.
    ScriptRunner(platform::HeadlessGlContext& gl, Runtime& runtime, std::string outDir);

    // Tells the runtime that the surface exists (surfaceCreated). Call once before run().
    void start();
    // Runs every step in order; stops at the first step that fails (a snapshot that cannot be
    // written, a context that cannot be created again) and describes it in error. Returns
    // whether every step succeeded.
    bool run(const std::vector<ScriptStep>& steps, ScriptError& error);
    bool runStep(const ScriptStep& step, ScriptError& error);
    // Advances the clock by the runtime's frame interval and renders, count times (in the
    // background only the clock moves).
    void renderFrames(int count);
    // Touches go to route from now on (an empty one: to the runtime again).
    void setTouchRoute(TouchRoute route) { touchRoute_ = std::move(route); }
    // Called after every rendered frame (a host that keeps a web view in step with the frames).
    void setFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }

    // The current frame as drawn (RGBA, rows top-down), with the hit rectangles' outlines when
    // "hit-rects on" asked for them.
    platform::RgbaImage frameImage();

    int64_t framesRendered() const { return frames_; }
    bool inBackground() const { return background_; }

  private:
    bool snapshot(const std::string& name, std::string& message);
    // A touch of finger id at (x, y), converted from design units to view pixels when design,
    // to the touch route or the runtime.
    bool touch(TouchPhase phase, int id, float x, float y, bool design, std::string& message);
    bool swipe(const ScriptStep& step, std::string& message);

    platform::HeadlessGlContext& gl_;
    Runtime& runtime_;
    std::string outDir_;
    int64_t frames_ = 0;
    bool background_ = false;
    TouchRoute touchRoute_;
    std::function<void()> frameHook_;
    bool drawHitRects_ = false;
};

}  // namespace moxhost
