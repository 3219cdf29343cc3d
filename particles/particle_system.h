#pragma once
// The particle systems' base: a scene-graph node that owns a pool of particle records, the
// emission parameters, the texture and the blend state. It simulates nothing itself
// (update() does nothing); the emitter (particles/particle_emitter.h) drives the pool and
// calls initParticle() for every particle it creates.
//
// Units: positions in the node's space, angles in degrees, times in seconds, colours 0..1.
// "value ± var" means value + var × r with r uniform in [−1, 1) from particles/random.h.
//
// Capacity: at most kMaxParticles particles (16-bit indices address 4 vertices per quad);
// larger, negative or non-finite requests are clamped by clampCapacity().
//
// The texture is not retained: whoever sets it keeps it alive while the system uses it.
// GL thread only.

#include <cstdint>
#include <vector>

#include "engine/blend_func.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace stage {
class Texture;
}

namespace GL2 {

struct ParticleColor {
    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
};

struct ParticleRecord {
    stage::Point position;
    stage::Point startPosition;
    ParticleColor color;
    ParticleColor deltaColor;
    float size = 0.f;
    float deltaSize = 0.f;
    float rotation = 0.f;
    float deltaRotation = 0.f;
    float timeToLive = 0.f;
    uint32_t atlasIndex = 0;
    stage::Point direction;
    float radialAccel = 0.f;
    float tangentialAccel = 0.f;
};

class ParticleSystem : public stage::Node {
  public:
    // 16,384 quads × 4 vertices = 65,536: the most 16-bit indices address.
    static constexpr unsigned kMaxParticles = 16384;
    // A particle count from outside (files, commands) as a capacity in 0..kMaxParticles:
    // negative, NaN and non-integral parts are dropped, huge values are cut.
    static unsigned clampCapacity(double count);

    enum PositionType : uint8_t { kFree = 0, kRelative = 1, kGrouped = 2 };

    ParticleSystem();
    ~ParticleSystem() override;

    // capacity = totalParticles = n (clamped); blend (ONE, ONE_MINUS_SRC_ALPHA); position type
    // free; active. With scheduleUpdate, update() runs every frame at priority 1.
    virtual bool initWithTotalParticles(unsigned n, bool scheduleUpdate);
    // Does nothing: the derived emitter simulates.
    void update(float dt) override;

    // Fills the record of a new particle from the emission parameters.
    void initParticle(ParticleRecord& particle);
    // Ends emission; living particles run out.
    void stopSystem();
    // Starts emission again; every living particle dies in the next update.
    virtual void resetSystem();
    bool isFull() const { return particleCount_ >= totalParticles_; }

    // Blend: (SRC_ALPHA, ONE) when on; off gives the normal blend for the texture.
    void setBlendAdditive(bool on);
    bool isBlendAdditive() const;
    // Chooses the normal blend for the texture (premultiplied or not).
    void updateBlendFunc();

    virtual stage::Texture* getTexture() const { return texture_; }
    virtual void setTexture(stage::Texture* texture);
    const stage::BlendFunc& getBlendFunc() const { return blendFunc_; }
    void setBlendFunc(const stage::BlendFunc& blend) { blendFunc_ = blend; }

    // ---- Emission parameters (public state, read and written by the emitter) --------------
    float duration = 0.f;  // seconds; −1 endless
    float elapsed = 0.f;
    float emitCounter = 0.f;
    stage::Point sourcePosition;
    stage::Point posVar;
    float life = 0.f, lifeVar = 0.f;
    float angle = 0.f, angleVar = 0.f;
    float speed = 0.f, speedVar = 0.f;
    stage::Point gravity;
    float radialAccel = 0.f, radialAccelVar = 0.f;
    float tangentialAccel = 0.f, tangentialAccelVar = 0.f;
    bool rotationIsDir = false;
    float startSize = 0.f, startSizeVar = 0.f, endSize = 0.f, endSizeVar = 0.f;
    float startSpin = 0.f, startSpinVar = 0.f, endSpin = 0.f, endSpinVar = 0.f;
    ParticleColor startColor, startColorVar, endColor, endColorVar;
    float emissionRate = 0.f;
    uint8_t positionType = kFree;
    bool opacityModifyRGB = false;
    bool active = true;

    unsigned totalParticles() const { return totalParticles_; }
    unsigned allocatedParticles() const { return allocated_; }
    unsigned getParticleCount() const { return particleCount_; }
    // Quads filled by the last update (the ones drawn).
    unsigned particleIndex() const { return particleIndex_; }
    ParticleRecord* particles() { return pool_.data(); }

  protected:
    std::vector<ParticleRecord> pool_;
    unsigned totalParticles_ = 0;
    unsigned allocated_ = 0;
    unsigned particleCount_ = 0;
    unsigned particleIndex_ = 0;
    stage::Texture* texture_ = nullptr;
    stage::BlendFunc blendFunc_{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
};

}  // namespace GL2
