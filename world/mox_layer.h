#pragma once
// The engine layer that receives the touches of the native surface and turns them into
// gesture-level hooks (began, moved, ended, tap, double tap, long tap, swipe) for the world.

#include "engine/layer.h"

class MoxLayer : public stage::Layer {
  public:
    MoxLayer() = default;
    ~MoxLayer() override = default;

    // Gesture-level hooks; the base bodies do nothing.
    virtual void moxTouchesBegan(const stage::TouchSet& touches);
    virtual void moxTouchesMoved(const stage::TouchSet& touches);
    virtual void moxTouchesEnded(const stage::TouchSet& touches);
    virtual void moxTapGesture(const stage::TouchSet& touches);
    virtual void moxDoubleTapGesture(const stage::TouchSet& touches);
    virtual void moxLongTapGesture(const stage::TouchSet& touches);
    virtual void moxSwipeGesture(const stage::TouchSet& touches);

    // The engine's touch sets, handed to the gesture hooks.
    void touchesBegan(const stage::TouchSet& touches) override;
    void touchesMoved(const stage::TouchSet& touches) override;
    void touchesEnded(const stage::TouchSet& touches) override;
    void touchesCancelled(const stage::TouchSet& touches) override;
};
