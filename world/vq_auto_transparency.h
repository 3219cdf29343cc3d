#pragma once
// Sibling fading: while it runs, every sibling of the target (the other children of its parent)
// that comes within a radius of the target in a given direction is drawn with a fade alpha, and
// every other sibling with alpha 1. Used by the page's "sequence" step "VQAutoTransparency",
// which runs it for the largest float duration (until the node's actions are stopped). Nothing
// restores the siblings' alphas when it stops.
//
// Directions are measured on screen: 0 to the right, π/2 straight down, growing clockwise as
// seen on screen, so the same step fades the same siblings in a flipped animation layer as in
// an unflipped node tree. GL thread only.

#include "engine/action.h"

namespace VQ {

// angle mapped into [0, 2π): fmod by 2π, plus 2π when the input was negative.
float radNormalize(float angle);

class VQAutoTransparency : public stage::IntervalAction {
  public:
    // Autoreleased. radius in points (siblings at a distance < radius are candidates);
    // directionDegrees the centre of the fading sector; rangeDegrees its half-width (360 or
    // more: every direction); alpha the fade alpha (0..1). Degrees × 0.017453292.
    static VQAutoTransparency* create(float duration, float radius, float directionDegrees,
                                      float rangeDegrees, float alpha);

    // Sets the siblings' alphas from where they are now. A target without parent, or whose
    // parent has no children, changes nothing.
    void update(float t) override;
    // Kept for callers of the fading interface; nothing is restored.
    void restoreTransparancy() {}
    // A fresh fading action with the same duration and the default sector (radius 100,
    // direction π/2, half-range 2π, alpha 0.3).
    stage::Action* copy() const override;

    float radius() const { return radius_; }
    float direction() const { return direction_; }
    float range() const { return range_; }
    float fadeAlpha() const { return alpha_; }

  private:
    explicit VQAutoTransparency(float duration) : IntervalAction(duration) {}

    float radius_ = 100.f;
    float direction_ = 1.5707964f;
    float range_ = 6.2831855f;
    float alpha_ = 0.3f;
};

}  // namespace VQ
