#pragma once
// A point that pulls the particles of its source emitters towards itself. Its engine node is a
// plain node of 10 × 10 with anchor (0.5, 0.5); the pull centre is that anchor in world space.
//
// A particle within `radius` of the centre moves towards it by
//   step × falloff(age) × strength × 1800 ÷ distance   (times the offset to the centre)
// per update, and is captured (placed on the centre, no more spin) when that would overshoot.
// Falloff by type: 0 constant 0.3, 1 linear, 2 parabolic, 3 bezier ease-out, 4 bezier ease-in,
// 5 exponential ease-out, 6 exponential ease-in, 7 quadratic ease-out, 8 quadratic ease-in,
// anything else 1 (age 0..1).
//
// It acts from its start frame on; the animation node that holds it writes the current frame
// every frame. Source emitters are not owned; the attractor detaches them when it goes.
//
// GL thread only.

#include <vector>

#include "engine/geometry.h"
#include "engine/node.h"
#include "render/node_base.h"

namespace GL2 {

class ParticleEmitter;

class ParticleAttractor : public NodeBase {
  public:
    ParticleAttractor();
    ~ParticleAttractor() override;

    void setSize(const stage::Size& size) override;
    stage::Size getSize() override { return stage::Size(10.f, 10.f); }
    void setIsHitTestEnable(bool) override {}

    // Absolute values are stored.
    void setRadius(float radius);
    float getRadius() const { return radius_; }
    void setStrength(float strength);
    float getStrength() const { return strength_; }
    void setFalloffType(int type) { falloffType_ = type; }
    int getFalloffType() const { return falloffType_; }
    void setStartFrame(unsigned frame) { startFrame_ = frame; }
    unsigned startFrame() const { return startFrame_; }
    void setCurrentFrame(float frame) { currentFrame_ = frame; }
    float currentFrame() const { return currentFrame_; }

    // Appends the emitter (once), attaches this attractor to it and clears its attractor name.
    void addSourceEmitter(ParticleEmitter* emitter);
    // Only takes the emitter out of the list.
    void removeSourceEmitter(ParticleEmitter* emitter);
    const std::vector<ParticleEmitter*>& sourceEmitters() const { return sources_; }

    // The falloff factor at a particle's age (0..1).
    float falloff(float age) const;
    // The pull centre in world space.
    stage::Point worldPosition() const;

  private:
    stage::Node node_;
    float radius_ = 10000.f;
    float strength_ = 100.f;
    int falloffType_ = 0;
    unsigned startFrame_ = 0;
    float currentFrame_ = 0.f;
    std::vector<ParticleEmitter*> sources_;
};

}  // namespace GL2
