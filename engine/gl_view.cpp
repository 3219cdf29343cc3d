/*
 * Maps touches from frame pixels to design units and forwards them to the director. The frame size
 * and the design size together give the scale that convertToDesign() divides by, so both should be
 * set before touches arrive. The four touch entry points share handle(), which updates the map of
 * fingers that are down and then dispatches one set per call.
 */
#include "engine/gl_view.h"

#include "engine/director.h"
#include "platform/log.h"

namespace stage {

GLView* GLView::create() {
    auto* view = new GLView();
    view->autorelease();
    return view;
}

void GLView::setFrameSize(float widthPixels, float heightPixels) {
    frameSize_ = Size(widthPixels, heightPixels);
    if (!designSet_) {
        designSize_ = frameSize_;
    }
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy /*policy*/) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(width > 0.f) || !(height > 0.f)) {
        MOX_LOGW("stage", "stage::GLView::setDesignResolutionSize(): %f x %f ignored", width,
                 height);
        return;
    }
    designSize_ = Size(width, height);
    designSet_ = true;
}

float GLView::scaleX() const {
    // Falling back to 1 keeps convertToDesign() from dividing by zero. A 1920 pixel frame over a
    // 960 unit design gives 2, so pixel 300 becomes design x 150.
    if (designSize_.width <= 0.f || frameSize_.width <= 0.f) {
        return 1.f;
    }
    return frameSize_.width / designSize_.width;
}

float GLView::scaleY() const {
    if (designSize_.height <= 0.f || frameSize_.height <= 0.f) {
        return 1.f;
    }
    return frameSize_.height / designSize_.height;
}

Point GLView::convertToDesign(const Point& pixels) const {
    return Point(pixels.x / scaleX(), pixels.y / scaleY());
}

void GLView::handleTouchesBegin(int count, const int* ids, const float* xs, const float* ys) {
    handle(Phase::Began, count, ids, xs, ys);
}

void GLView::handleTouchesMove(int count, const int* ids, const float* xs, const float* ys) {
    handle(Phase::Moved, count, ids, xs, ys);
}

void GLView::handleTouchesEnd(int count, const int* ids, const float* xs, const float* ys) {
    handle(Phase::Ended, count, ids, xs, ys);
}

void GLView::handleTouchesCancel(int count, const int* ids, const float* xs, const float* ys) {
    handle(Phase::Cancelled, count, ids, xs, ys);
}

void GLView::handle(Phase phase, int count, const int* ids, const float* xs, const float* ys) {
    if (count <= 0 || ids == nullptr || xs == nullptr || ys == nullptr) {
        return;
    }
    TouchSet set;
    for (int i = 0; i < count; ++i) {
        const Point at = convertToDesign(Point(xs[i], ys[i]));
        const int id = ids[i];
        if (phase == Phase::Began) {
            touches_[id] = Touch(id, at);
            set.push_back(touches_[id]);
            continue;
        }
        const auto it = touches_.find(id);
        if (it == touches_.end()) {
            continue;
        }
        it->second.moveTo(at);
        set.push_back(it->second);
        // Ended and cancelled fingers leave the map before the dispatch below: with two down and
        // one lifted, activeTouchCount() is already 1 when dispatchTouches() is called.
        if (phase != Phase::Moved) {
            touches_.erase(it);
        }
    }
    // The view stays alive while its handlers run, whatever they do with the director.
    retain();
    // Reached even when every id was unknown; the set is then empty.
    auto& director = Director::instance();
    switch (phase) {
        case Phase::Began:
            director.dispatchTouches(Director::TouchPhase::Began, set);
            break;
        case Phase::Moved:
            director.dispatchTouches(Director::TouchPhase::Moved, set);
            break;
        case Phase::Ended:
            director.dispatchTouches(Director::TouchPhase::Ended, set);
            break;
        case Phase::Cancelled:
            director.dispatchTouches(Director::TouchPhase::Cancelled, set);
            break;
    }
    // May drop the last reference, so no member may be touched after it.
    release();
}

}  // namespace stage
