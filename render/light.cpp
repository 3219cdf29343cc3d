/*
 * Keeps a light registered as the current one from construction until destruction or replacement,
 * and gathers its state into a new LightParams on every request.
 */
#include "render/light.h"

#include <cmath>

namespace GL2 {

Light::Light() : NodeBase(EmbeddedEngineNode<stage::Node>::engine()) {
    setCurrentLight(this);
}

Light::~Light() {
    // Must come before the release: afterwards currentLight() would still point at a light whose
    // engine node is gone.
    clearCurrentLight(this);
    EmbeddedEngineNode<stage::Node>::release();
}

void Light::setRadius(float radius) {
    // Dropping the sign keeps the cone angle derived from it non-negative.
    radius_ = std::fabs(radius);
}

void Light::setStrength(float strength) {
    strength_ = std::fabs(strength);
}

void Light::setDistance(float distance) {
    distance_ = std::fabs(distance);
}

void Light::setOuterRadius(float outerRadius) {
    outerRadius_ = std::fabs(outerRadius);
}

LightParams Light::lightParams() const {
    LightParams p;
    p.position = engineNode.position();
    p.target = target_;
    p.ambient = getRGB();
    p.lightColor = lightColor_;
    p.strength = strength_;
    p.radius = radius_;
    p.distance = distance_;
    p.outerRadius = outerRadius_;
    return p;
}

}  // namespace GL2
