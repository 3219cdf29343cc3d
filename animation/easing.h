#pragma once
// Stand-alone easing curves on floats. Tracks do not use them; the particle attractor shapes
// its fall-off with them.
//
// Three-argument form (t, b, c): t is the progress in 0..1, b the start value, c the change.
// Every one returns b for t ≤ 0 and c for t ≥ 1, and its formula in between. With b = 0 and
// c = 1 (what every caller passes) the result runs from 0 to 1; with b ≠ 0 the clamps and the
// curve between disagree (the curve runs towards b + c), which callers must not rely on.

namespace AnimationBuilder {

// (1 - t)·b + t·c: here c is the end value, not the change.
float LinearInterpolation(float t, float b, float c);

float QuadraticEaseIn(float t, float b, float c);     // b + c·t²
float QuadraticEaseOut(float t, float b, float c);    // c·t·(2 - t)  (b not added)
float QuadraticEaseInOut(float t, float b, float c);  // halves of the two above
float CubicEaseIn(float t, float b, float c);
float CubicEaseOut(float t, float b, float c);
float CubicEaseInOut(float t, float b, float c);
float QuarticEaseIn(float t, float b, float c);
float QuarticEaseOut(float t, float b, float c);
float QuarticEaseInOut(float t, float b, float c);
float QuinticEaseIn(float t, float b, float c);
float QuinticEaseOut(float t, float b, float c);
float QuinticEaseInOut(float t, float b, float c);
// The angle is formed in double from t and narrowed to float before the float sine/cosine.
float SinusoidalEaseIn(float t, float b, float c);
float SinusoidalEaseOut(float t, float b, float c);
float SinusoidalEaseInOut(float t, float b, float c);
// Powers of two in single precision.
float ExponentialEaseIn(float t, float b, float c);
float ExponentialEaseOut(float t, float b, float c);
float ExponentialEaseInOut(float t, float b, float c);
float CircularEaseIn(float t, float b, float c);
float CircularEaseOut(float t, float b, float c);
float CircularEaseInOut(float t, float b, float c);

// Cubic Bezier from 0 to 1 with both inner control values 0.1, for x in 0..1 (not clamped):
// x³ + 0.3·(x²(1 - x) + (1 - x)²x).
float BezierEaseIn(float x);
// 1 - BezierEaseIn(1 - x).
float BezierEaseOut(float x);

}  // namespace AnimationBuilder
