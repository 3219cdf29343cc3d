#pragma once
// The one current light that normal-mapped sprites are lit by, and the lighting program's
// uniform values derived from it.
//
// A light kind implements LightSource and makes itself current with setCurrentLight() when it
// is built (the most recently built light is current); when it goes it calls
// clearCurrentLight(itself), after which no light is current until another one is built.
// Normal-mapped sprites read the current light each time they draw, so a light that moves is
// followed from the next frame on.
//
// GL thread only; the pointer is a plain global.

#include "engine/geometry.h"
#include "render/color.h"

namespace GL2 {

// What a light tells the sprites it lights. Positions are layer coordinates in points (origin
// at the screen's top-left corner, y down).
struct LightParams {
    stage::Point position;            // the light
    stage::Point target;              // the point the cone is aimed at
    Color ambient{1.f, 1.f, 1.f};     // the light node's colour multiplier, 0..1
    Color lightColor{1.f, 1.f, 1.f};  // 0..1
    float strength = 1.f;             // multiplier of lightColor
    float radius = 10.f;              // inner cone radius at the target, points
    float distance = 1.f;             // height of the light above the image plane, points
    float outerRadius = 10.f;         // outer cone radius at the target, points
};

class LightSource {
  public:
    virtual LightParams lightParams() const = 0;

  protected:
    LightSource() = default;
    ~LightSource() = default;
};

// Makes light (not owned; null: none) the current light.
void setCurrentLight(const LightSource* light);
// Clears the current light if it is `light`; an older light does not become current again.
void clearCurrentLight(const LightSource* light);
const LightSource* currentLight();

// Values of the lighting program's uniforms for one draw. Positions are eye space (points from
// the screen centre, y up); the angles of `radius` are radians.
struct LightUniforms {
    float lightPos[3] = {0.f, 0.f, 0.f};        // "u_lightPos"
    float lightTargetPos[3] = {0.f, 0.f, 0.f};  // "u_lightTargetPos"
    float color[3] = {0.f, 0.f, 0.f};           // "u_color": the ambient term
    float lightColor[3] = {0.f, 0.f, 0.f};      // "u_lightColor"
    float radius[2] = {0.f, 0.f};               // "u_radius": inner and outer cone angle
};

// The uniforms for `light` on a screen of `screen` points. Without a light every value is 0,
// so normal-mapped sprites draw black (their alpha kept).
LightUniforms lightUniformsFor(const LightSource* light, const stage::Size& screen);

}  // namespace GL2
