#pragma once
// The engine layer that receives the touches of the native surface and recognises gestures on
// the primary finger: tap, double tap, long tap and swipe, with thresholds the page can tune.
// Each handler uses the first touch of the set. "Now" is the host clock in milliseconds, so
// scripted and test runs with a stepped clock reproduce every gesture exactly; the long-tap
// and tap timers run on the engine scheduler and so fire at frame boundaries. GL thread only.
//
// Points: "view" points are the touch location (design units, y down from the top); "layer"
// points are that location in this layer's node space (y up), used by the gesture maths only.

#include <cstdint>

#include "engine/layer.h"
#include "engine/touch.h"

// Swipe directions.
enum MoxTouchDirection { MoxTouchLeft = 0, MoxTouchRight = 1, MoxTouchUp = 2, MoxTouchDown = 3 };

class MoxLayer : public stage::Layer {
  public:
    MoxLayer();
    ~MoxLayer() override;

    // Touch-level hooks with times in ms; the base bodies do nothing.
    virtual void moxTouchesBegan(const stage::TouchSet& touches, long long timeMs);
    virtual void moxTouchesMoved(const stage::TouchSet& touches, long long timeMs,
                                 long sinceSampleMs);
    // velocityX/Y: layer units per ms, x to the right and y downward (0 when no time passed).
    virtual void moxTouchesEnded(const stage::TouchSet& touches, long long timeMs,
                                 long sinceLastMoveMs, float velocityX, float velocityY,
                                 bool isLongTap);
    // Gesture hooks (layer points, except long tap and swipe: view points).
    virtual void moxTouchesBegan(const stage::Point& point);
    virtual void moxTouchesMoved(const stage::Point& point);
    virtual void moxTouchesEnded(const stage::Point& point);
    virtual void moxTapGesture(const stage::Point& point);
    virtual void moxDoubleTapGesture(const stage::Point& point);
    virtual void moxLongTapGesture(const stage::Point& point);
    virtual void moxSwipeGesture(const stage::Point& point, MoxTouchDirection direction,
                                 float distance, float speed);

    void touchesBegan(const stage::TouchSet& touches) override;
    void touchesMoved(const stage::TouchSet& touches) override;
    void touchesEnded(const stage::TouchSet& touches) override;
    void touchesCancelled(const stage::TouchSet& touches) override;

    // Tuning (the page's touch settings). Long-tap delay in ms (> 0).
    void setLongTapThreshold(float ms) { _longTapThreshold = ms; }
    float getLongTapThreshold() const { return _longTapThreshold; }
    // Minimum swipe speed in layer units per 10 ms.
    void setSwipeVelocity(float velocity) { _swipeVelocity = velocity; }
    float getSwipeVelocity() const { return _swipeVelocity; }
    // Squared movement tolerance in view units: beyond it the long tap is cancelled.
    void setCalibration(float squared) { _calibration = squared; }
    float getCalibration() const { return _calibration; }
    // A fired long tap swallows the touch end.
    void setLongTapConsume(bool consume) { _longTapConsume = consume; }
    bool isLongTapConsume() const { return _longTapConsume; }

  protected:
    static long long nowMs();
    stage::Point toLayer(const stage::Touch& touch) const;

    long long _beganTime = 0;
    long long _lastMoveTime = 0;
    long long _sampleTime = 0;
    float _longTapThreshold = 500.f;
    float _doubleTapInterval = 250.f;
    float _swipeVelocity = 5.f;
    float _maxMoveDistanceSq = 0.f;
    float _calibration = 25.f;
    int _swipeSampleInterval = 200;
    stage::Point _startPoint;
    stage::Point _movePoint;
    stage::Point _endPoint;
    stage::Point _samplePoint;
    int _tapCount = 0;
    bool _isMoved = false;
    bool _longTapConsume = false;
    bool _isLongTapFired = false;
    MoxTouchDirection _swipeDirection = MoxTouchLeft;
    stage::Touch _touch;

  private:
    void longTapFired();
    void tapTimerFired();
};
