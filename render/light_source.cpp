/*
 * Holds the pointer to the current light and turns that light's parameters, y down from the
 * top-left corner, into centred, y-up shader values.
 */
#include "render/light_source.h"

#include <cmath>

namespace GL2 {
namespace {

const LightSource* g_currentLight = nullptr;

}  // namespace

void setCurrentLight(const LightSource* light) {
    g_currentLight = light;
}

void clearCurrentLight(const LightSource* light) {
    // With A built before B, destroying A leaves B current, since only a matching pointer is
    // cleared.
    if (g_currentLight == light) {
        g_currentLight = nullptr;
    }
}

const LightSource* currentLight() {
    return g_currentLight;
}

LightUniforms lightUniformsFor(const LightSource* light, const stage::Size& screen) {
    LightUniforms u;
    if (light == nullptr) {
        // The arc tangent of 0 over a positive number is 0, so both cone angles are 0 as well.
        u.radius[0] = std::atan2(0.f, 100000.f);
        u.radius[1] = std::atan2(0.f, 100000.f);
        return u;
    }
    const LightParams p = light->lightParams();
    const float cx = screen.width * 0.5f;
    const float cy = screen.height * 0.5f;
    u.lightPos[0] = p.position.x - cx;
    // On a screen 480 points high, y = 100 becomes 240 - 100 = 140.
    u.lightPos[1] = cy - p.position.y;
    u.lightPos[2] = p.distance;
    u.lightTargetPos[0] = p.target.x - cx;
    u.lightTargetPos[1] = cy - p.target.y;
    u.lightTargetPos[2] = 0.f;
    u.color[0] = p.ambient.red;
    u.color[1] = p.ambient.green;
    u.color[2] = p.ambient.blue;
    u.lightColor[0] = p.lightColor.red * p.strength;
    u.lightColor[1] = p.lightColor.green * p.strength;
    u.lightColor[2] = p.lightColor.blue * p.strength;
    const float dx = p.target.x - p.position.x;
    const float dy = p.target.y - p.position.y;
    const float d = std::sqrt(dx * dx + dy * dy + p.distance * p.distance);
    // A radius equal to d gives 45°; atan2 also accepts d = 0, where a division would fail.
    u.radius[0] = std::atan2(p.radius, d);
    u.radius[1] = std::atan2(p.outerRadius, d);
    return u;
}

}  // namespace GL2
