/*
 * Turns raw touches into taps, swipes and long taps, and reports them through overridable hooks. A
 * begin resets the state and arms the long-tap timer; moves refresh a sample point and may cancel
 * that timer. The end measures speed from the sample and counts taps, and a second timer later
 * decides between single and double. Moves and ends rely on the sample the begin stored, so a
 * begin must come first.
 */
#include "world/mox_layer.h"

#include <cmath>
#include <cstdlib>

#include "engine/director.h"
#include "engine/scheduler.h"
#include "platform/clock.h"

namespace {

// The scheduler finds a timer by target and name, so scheduling and unscheduling must use the same
// constant.
constexpr const char* kLongTapTimer = "mox.longTap";
constexpr const char* kTapTimer = "mox.tap";

stage::Scheduler& engineScheduler() {
    return stage::Director::instance().scheduler();
}

}  // namespace

MoxLayer::MoxLayer() {
    setAnchorPoint(stage::Point(-0.5f, -0.5f));
}

// Both timer functions capture this, so they must be gone before the object is.
MoxLayer::~MoxLayer() {
    engineScheduler().unschedule(this, kLongTapTimer);
    engineScheduler().unschedule(this, kTapTimer);
}

void MoxLayer::moxTouchesBegan(const stage::TouchSet&, long long) {}
void MoxLayer::moxTouchesMoved(const stage::TouchSet&, long long, long) {}
void MoxLayer::moxTouchesEnded(const stage::TouchSet&, long long, long, float, float, bool) {}
void MoxLayer::moxTouchesBegan(const stage::Point&) {}
void MoxLayer::moxTouchesMoved(const stage::Point&) {}
void MoxLayer::moxTouchesEnded(const stage::Point&) {}
void MoxLayer::moxTapGesture(const stage::Point&) {}
void MoxLayer::moxDoubleTapGesture(const stage::Point&) {}
void MoxLayer::moxLongTapGesture(const stage::Point&) {}
void MoxLayer::moxSwipeGesture(const stage::Point&, MoxTouchDirection, float, float) {}

long long MoxLayer::nowMs() {
    // Seconds become whole milliseconds by rounding: 1.2346 s gives 1235.
    return static_cast<long long>(std::llround(platform::HostClock::now() * 1000.0));
}

stage::Point MoxLayer::toLayer(const stage::Touch& touch) const {
    return convertToNodeSpace(stage::Director::instance().convertToGL(touch.location()));
}

void MoxLayer::touchesBegan(const stage::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    const long long now = nowMs();
    _isMoved = false;
    _maxMoveDistanceSq = 0.f;
    _beganTime = now;
    const stage::Point p = toLayer(touches.front());
    _startPoint = _samplePoint = p;
    _sampleTime = now;
    moxTouchesBegan(p);
    moxTouchesBegan(touches, now);
    // Kept because the timer fires without a touch set. Moves do not update it, so a long tap
    // reports the place where the finger went down.
    _touch = touches.front();
    engineScheduler().schedule(
        this, kLongTapTimer, [this](float) { longTapFired(); }, _longTapThreshold / 1000.f, 0, 0.f);
    _isLongTapFired = false;
}

void MoxLayer::touchesMoved(const stage::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    const long long now = nowMs();
    _lastMoveTime = now;
    _isMoved = true;
    const stage::Point p = toLayer(touches.front());
    _movePoint = p;
    moxTouchesMoved(p);
    moxTouchesMoved(touches, now, static_cast<long>(now - _sampleTime));
    // Renewing the sample makes the final speed reflect recent motion, not the whole touch. With a
    // sample at 0 ms and the default 200, a move at 150 keeps it and one at 250 replaces it.
    if (now - _sampleTime > _swipeSampleInterval) {
        _sampleTime = now;
        _samplePoint = p;
    }
    const stage::Touch& touch = touches.front();
    const float dx = touch.location().x - touch.startLocation().x;
    const float dy = touch.location().y - touch.startLocation().y;
    const float d2 = dx * dx + dy * dy;
    // Keeps the largest distance, so returning to the start does not undo a move. At the default
    // 25, offsets of 3 and 4 give 25 and are tolerated; 4 and 4 give 32 and cancel.
    if (d2 > _maxMoveDistanceSq) {
        _maxMoveDistanceSq = d2;
    }
    if (_maxMoveDistanceSq > _calibration) {
        engineScheduler().unschedule(this, kLongTapTimer);
        _isLongTapFired = false;
    }
}

void MoxLayer::longTapFired() {
    engineScheduler().unschedule(this, kLongTapTimer);
    // The flag is set after the hook, so a long tap that ends the touch from inside the hook
    // still counts as fired.
    moxLongTapGesture(_touch.location());
    _isLongTapFired = true;
}

void MoxLayer::touchesEnded(const stage::TouchSet& touches) {
    if (touches.empty()) {
        return;
    }
    engineScheduler().unschedule(this, kLongTapTimer);
    const long long now = nowMs();
    const int32_t dt = static_cast<int32_t>(now - _sampleTime);
    const stage::Point p = toLayer(touches.front());
    _endPoint = p;
    const float dx = _samplePoint.x - p.x;
    const float dy = _samplePoint.y - p.y;
    const stage::Point view = touches.front().location();
    float sy = 0.f;
    // Guards the divisions; with no time elapsed there is no swipe and sy stays 0.
    if (dt != 0) {
        // Speed per 10 ms: a finger moving 60 units right in 100 ms has dx = -60 and sx = 6, above
        // the default 5, so a right swipe is raised. The axes are tested separately, so a fast
        // diagonal raises two swipes.
        const float sx = std::fabs(dx) / static_cast<float>(dt) * 10.f;
        _swipeDirection = dx > 0 ? MoxTouchLeft : MoxTouchRight;
        if (sx >= _swipeVelocity && sx != 0.f) {
            moxSwipeGesture(view, _swipeDirection, std::fabs(dx), sx);
        }
        sy = std::fabs(dy) / static_cast<float>(dt) * 10.f;
        _swipeDirection = dy > 0 ? MoxTouchDown : MoxTouchUp;
        if (sy >= _swipeVelocity && sy != 0.f) {
            moxSwipeGesture(view, _swipeDirection, std::fabs(dy), sy);
        }
    }
    // Only the vertical speed keeps a touch from counting as a tap.
    if (sy < _swipeVelocity) {
        if (_isLongTapFired) {
            if (_longTapConsume) {
                return;
            }
        } else {
            // Only the first tap arms the timer, so the window runs from the first release.
            // Releases at 0 and 200 ms are both counted when the default 250 ms has passed.
            if (_tapCount == 0) {
                _beganTime = now;
                engineScheduler().schedule(
                    this, kTapTimer, [this](float) { tapTimerFired(); },
                    _doubleTapInterval / 1000.f, 0, 0.f);
            }
            ++_tapCount;
        }
    }
    moxTouchesEnded(p);
    // dx is sample minus end, so it is negated to point right. dy keeps its sign because layer y
    // grows upward while the reported velocity grows downward.
    const float vx = dt != 0 ? -dx / static_cast<float>(dt) : 0.f;
    const float vy = dt != 0 ? dy / static_cast<float>(dt) : 0.f;
    moxTouchesEnded(touches, now, static_cast<long>(now - _lastMoveTime), vx, vy, _isLongTapFired);
}

void MoxLayer::tapTimerFired() {
    engineScheduler().unschedule(this, kTapTimer);
    const int count = _tapCount;
    // Cleared before the hooks so that the next tap counts from zero and arms the timer again.
    // Three or more taps raise nothing.
    _tapCount = 0;
    if (count == 1) {
        if (!_isMoved) {
            moxTapGesture(_endPoint);
        }
    } else if (count == 2) {
        moxDoubleTapGesture(_endPoint);
    }
}

void MoxLayer::touchesCancelled(const stage::TouchSet&) {}
