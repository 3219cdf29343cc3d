/*
 * Runs the frame loop and switches scenes, and passes touches on to layers. The host calls
 * mainLoop(), which measures the time step and hands it to drawFrame(); that ticks the scheduler,
 * and through it the actions, before the scene is visited between the hooks. Scene changes and
 * restarts set nextDeltaZero_, which mainLoop() uses up on its next frame so that time spent
 * outside the loop never becomes a step.
 */
#include "engine/director.h"

#include <algorithm>

#include "engine/gl_view.h"
#include "engine/layer.h"
#include "engine/ref.h"
#include "engine/scene.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace stage {

Director& Director::instance() {
    // Never destroyed: nodes that outlive static destruction still find their scheduler.
    static Director* director = new Director();
    return *director;
}

// Actions advance as a scheduled update, so they follow the scheduler's time scale and need no
// call of their own in drawFrame().
Director::Director() {
    scheduler_.scheduleUpdate(&actionManager_, Scheduler::kSystemPriority,
                              [this](float dt) { actionManager_.update(dt); });
}

// ---- GL view
// ----------------------------------------------------------------------------------------

void Director::setGLView(GLView* view) {
    assignRetained(view_, view);
    if (view_ != nullptr && hooks_.applyDefaults) {
        hooks_.applyDefaults();
    }
}

Size Director::winSize() const {
    return view_ != nullptr ? view_->designResolutionSize() : Size();
}

Size Director::winSizeInPixels() const {
    return view_ != nullptr ? view_->frameSize() : Size();
}

// Flips y within the design height: with a height of 320, y 20 becomes 300. The flip is its own
// inverse, so convertToUI() uses the same formula.
Point Director::convertToGL(const Point& viewPoint) const {
    return Point(viewPoint.x, winSize().height - viewPoint.y);
}

Point Director::convertToUI(const Point& glPoint) const {
    return Point(glPoint.x, winSize().height - glPoint.y);
}

void Director::setContentScaleFactor(float scale) {
    // Written as a negation so that NaN is refused too.
    if (!(scale > 0.f)) {
        MOX_LOGW("stage", "stage::Director::setContentScaleFactor(): %f ignored", scale);
        return;
    }
    contentScale_ = scale;
}

void Director::setGLDefaultValues() {
    if (hooks_.applyDefaults) {
        hooks_.applyDefaults();
    }
}

// ---- Scenes and frames
// --------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene) {
    if (scene == scene_) {
        return;
    }
    if (scene != nullptr) {
        // Retained before the previous scene is let go, as that scene may hold the last other
        // reference to it.
        scene->retain();
    }
    Scene* previous = scene_;
    // Switched before the exit callbacks, so during onExit() runningScene() already returns the
    // new scene.
    scene_ = scene;
    if (previous != nullptr) {
        if (previous->isRunning()) {
            previous->onExit();
        }
        // Cleanup comes after the exit and before the release, while the scene is certain to be
        // alive.
        previous->cleanup();
        previous->release();
    }
    if (scene_ != nullptr && !scene_->isRunning()) {
        scene_->onEnter();
    }
    nextDeltaZero_ = true;
}

void Director::end() {
    runWithScene(nullptr);
}

void Director::stopAnimation() {
    animating_ = false;
}

void Director::startAnimation() {
    animating_ = true;
    nextDeltaZero_ = true;
}

void Director::setAnimationInterval(double seconds) {
    if (!(seconds > 0.0)) {
        MOX_LOGW("stage", "stage::Director::setAnimationInterval(): %f ignored", seconds);
        return;
    }
    animationInterval_ = seconds;
}

void Director::mainLoop() {
    if (!animating_) {
        return;
    }
    const double now = platform::HostClock::now();
    double dt = 0.0;
    if (nextDeltaZero_) {
        nextDeltaZero_ = false;
    } else {
        // A clock that steps back gives 0 rather than a negative step.
        dt = std::max(now - lastTime_, 0.0);
    }
    lastTime_ = now;
    drawFrame(dt);
}

void Director::drawFrame(double dt) {
    // Catches NaN as well as negative values from direct callers.
    if (!(dt >= 0.0)) {
        dt = 0.0;
    }
    // In double: a steady 1/60 s reads as 60, where a float quotient reads 59.99.
    frameRate_ = dt > 0.0 ? static_cast<float>(1.0 / dt) : frameRate_;

    scheduler_.tick(static_cast<float>(dt));

    if (hooks_.beginFrame) {
        hooks_.beginFrame();
    }
    if (scene_ != nullptr) {
        scene_->visit();
    }
    if (hooks_.endFrame) {
        hooks_.endFrame();
    }
    drawCallsLastFrame_ = hooks_.drawCallCount ? hooks_.drawCallCount() : 0;
    ++totalFrames_;

    // Drained last, so objects autoreleased during updates, the visit or the hooks live to the end
    // of the frame.
    AutoreleasePool::drain();
}

// Does not run applyDefaults. If a view is already set, setGLDefaultValues() has to follow for the
// new hook to take effect.
void Director::setFrameHooks(FrameHooks hooks) {
    hooks_ = std::move(hooks);
}

// ---- Touches
// --------------------------------------------------------------------------------------------

void Director::addTouchLayer(Layer* layer) {
    // Registering twice has no effect, so a layer hears each touch once. The list does not retain
    // its layers, so a layer must be removed before it is destroyed.
    if (std::find(touchLayers_.begin(), touchLayers_.end(), layer) == touchLayers_.end()) {
        touchLayers_.push_back(layer);
    }
}

void Director::removeTouchLayer(Layer* layer) {
    std::erase(touchLayers_, layer);
}

void Director::dispatchTouches(TouchPhase phase, const TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    // A copy: handlers may enable or disable touch on layers.
    const std::vector<Layer*> layers = touchLayers_;
    for (Layer* layer : layers) {
        // An earlier handler may have removed this layer, and perhaps destroyed it, so the pointer
        // is only compared until it is found in the live list. Layers added during the dispatch
        // wait for the next event.
        if (std::find(touchLayers_.begin(), touchLayers_.end(), layer) == touchLayers_.end()) {
            continue;
        }
        // Keeps the layer alive if its own handler drops the last other reference.
        layer->retain();
        switch (phase) {
            case TouchPhase::Began:
                layer->touchesBegan(touches);
                break;
            case TouchPhase::Moved:
                layer->touchesMoved(touches);
                break;
            case TouchPhase::Ended:
                layer->touchesEnded(touches);
                break;
            case TouchPhase::Cancelled:
                layer->touchesCancelled(touches);
                break;
        }
        layer->release();
    }
}

void Director::reset() {
    end();
    setGLView(nullptr);
    hooks_ = FrameHooks();
    touchLayers_.clear();
    scheduler_.setTimeScale(1.f);
    contentScale_ = 1.f;
    animationInterval_ = 1.0 / 60.0;
    animating_ = true;
    // Also makes the old lastTime_ harmless, as the next mainLoop() overwrites it without reading
    // it.
    nextDeltaZero_ = true;
    frameRate_ = 0.f;
    totalFrames_ = 0;
    drawCallsLastFrame_ = 0;
    AutoreleasePool::drain();
}

}  // namespace stage
