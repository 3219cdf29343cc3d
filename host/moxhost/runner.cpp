/*
 * Turns parsed script steps into calls on a runtime and a headless GL context, with time taken
 * from a clock that only the runner's frames advance. The step list goes through one dispatcher in
 * order and ends at the first failure. The surface has to be announced before any step runs.
 * Single touches, taps and swipes meet in one function that settles units and destination. The
 * background flag is shared state: the life-cycle steps set it, and the frame loop reads it to
 * decide whether to draw.
 */
#include "host/moxhost/runner.h"

#include <filesystem>

#include "host/moxhost/hit_overlay.h"
#include "platform/clock.h"
#include "platform/image.h"
#include "platform/log.h"

namespace moxhost {

namespace {

// The runtime's design resolution, which design-unit touch points refer to.
constexpr float kDesignWidth = 320.f;
constexpr float kDesignHeight = 480.f;

}  // namespace

// Manual mode is a static setting of the clock, and nothing in this class turns it off again, so
// it outlasts the runner.
ScriptRunner::ScriptRunner(platform::HeadlessGlContext& gl, Runtime& runtime, std::string outDir)
    : gl_(gl), runtime_(runtime), outDir_(std::move(outDir)) {
    platform::HostClock::setManual(true);
}

void ScriptRunner::start() {
    gl_.bindTarget();
    runtime_.surfaceCreated(gl_.width(), gl_.height());
}

void ScriptRunner::renderFrames(int count) {
    for (int i = 0; i < count; ++i) {
        // The interval is asked for on each pass, so a change made during one frame already paces
        // the next.
        platform::HostClock::advance(runtime_.frameInterval());
        // A paused GL view renders nothing, but time goes on while the app is away.
        if (background_) {
            continue;
        }
        gl_.bindTarget();
        runtime_.frame();
        ++frames_;
        if (frameHook_) {
            frameHook_();
        }
    }
    // Done once after the batch rather than after each frame; with a count of 0 it is all that
    // happens.
    gl_.finish();
}

platform::RgbaImage ScriptRunner::frameImage() {
    gl_.finish();
    platform::RgbaImage image = gl_.readPixels();
    if (drawHitRects_) {
        // The outlines go into the copy that was read back, not into the GL target, so they cannot
        // leak into later frames. The two factors turn design units into pixels: a view 640 pixels
        // wide gives 2.
        drawHitRectangles(image, runtime_.hitRectangles(), gl_.width() / kDesignWidth,
                          gl_.height() / kDesignHeight);
    }
    return image;
}

bool ScriptRunner::snapshot(const std::string& name, std::string& message) {
    std::error_code ec;
    // The error-code overload does not throw, and a directory that already exists is no error. The
    // code is examined below, together with the result of the write.
    std::filesystem::create_directories(outDir_, ec);
    const std::string path = (std::filesystem::path(outDir_) / name).string();
    const platform::RgbaImage image = frameImage();
    // Written as RGB: blended destination alpha would make the picture look translucent.
    if (ec || !platform::writePngFile(path, image, false)) {
        message = "cannot write the snapshot " + path;
        return false;
    }
    return true;
}

bool ScriptRunner::touch(TouchPhase phase, int id, float x, float y, bool design,
                         std::string& message) {
    // Converted before the destination is chosen, so the route and the runtime both receive view
    // pixels. On a 640 × 960 view the design point (160, 240) becomes (320, 480).
    if (design) {
        x *= gl_.width() / kDesignWidth;
        y *= gl_.height() / kDesignHeight;
    }
    if (touchRoute_) {
        return touchRoute_(phase, id, x, y, message);
    }
    runtime_.touch(phase, id, x, y);
    return true;
}

bool ScriptRunner::swipe(const ScriptStep& step, std::string& message) {
    if (!touch(TouchPhase::Began, 0, step.x, step.y, step.design, message)) {
        return false;
    }
    // Each pass draws a frame and then moves: from x = 0 to 100 over 4 frames, the moves land at
    // 25, 50, 75 and 100. No frame lies between the last move and the release, so both happen at
    // the same clock time.
    for (int i = 1; i <= step.count; ++i) {
        renderFrames(1);
        const float t = static_cast<float>(i) / static_cast<float>(step.count);
        if (!touch(TouchPhase::Moved, 0, step.x + (step.x2 - step.x) * t,
                   step.y + (step.y2 - step.y) * t, step.design, message)) {
            return false;
        }
    }
    return touch(TouchPhase::Ended, 0, step.x2, step.y2, step.design, message);
}

bool ScriptRunner::runStep(const ScriptStep& step, ScriptError& error) {
    // Set before the step runs, so a failing branch has only the message to fill in.
    error.line = step.line;
    switch (step.kind) {
        case StepKind::Wait:
            renderFrames(step.count);
            return true;
        case StepKind::Snapshot:
            return snapshot(step.text, error.message);
        case StepKind::Touch:
            return touch(step.phase, step.touchId, step.x, step.y, step.design, error.message);
        case StepKind::Tap:
            if (!touch(TouchPhase::Began, 0, step.x, step.y, step.design, error.message)) {
                return false;
            }
            // With 0 frames the finger goes down and up without the clock moving in between.
            renderFrames(step.count);
            return touch(TouchPhase::Ended, 0, step.x, step.y, step.design, error.message);
        case StepKind::Swipe:
            return swipe(step, error.message);
        case StepKind::HitRects:
            drawHitRects_ = step.count == 1;
            return true;
        case StepKind::Key:
            runtime_.keyboard(step.key, step.text);
            return true;
        case StepKind::Show:
            runtime_.showGL(step.count);
            return true;
        case StepKind::Layer:
            if (!runtime_.loadLayer(step.text, step.path)) {
                error.message = "the layer " + step.text + " could not be loaded from " + step.path;
                return false;
            }
            return true;
        case StepKind::Play:
            if (!runtime_.playTag(step.text, step.tag, step.path)) {
                error.message = "no layer " + step.text + " or node \"" + step.path + "\" to play";
                return false;
            }
            return true;
        case StepKind::Background:
            // Repeated background steps reach the runtime once, so its enter calls stay paired
            // with the foreground ones.
            if (!background_) {
                background_ = true;
                runtime_.enterBackground();
            }
            return true;
        case StepKind::Foreground:
            if (background_) {
                background_ = false;
                runtime_.enterForeground();
            }
            return true;
        case StepKind::LoseContext:
            if (!gl_.recreate()) {
                error.message = "the GL context could not be created again";
                return false;
            }
            // Same order as in start(): the target is bound first, then the runtime hears of the
            // surface.
            gl_.bindTarget();
            runtime_.surfaceCreated(gl_.width(), gl_.height());
            return true;
        case StepKind::Evaluate:
            error.message = "evaluate needs a page: it runs only in moxhost page";
            return false;
        case StepKind::Command: {
            // A command cannot fail the script; its reply is only logged, with the line it came
            // from.
            const std::string reply = runtime_.command(step.text);
            if (!reply.empty()) {
                MOX_LOGI("moxhost", "line %d: reply %s", step.line, reply.c_str());
            }
            return true;
        }
    }
    return true;
}

bool ScriptRunner::run(const std::vector<ScriptStep>& steps, ScriptError& error) {
    for (const ScriptStep& step : steps) {
        if (!runStep(step, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace moxhost
