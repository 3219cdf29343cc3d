#pragma once
// A particle effect as a render node. Its engine node is the simulating system
// (ParticleEmitter::Emitter, particles/emitter.h), which adds to the quad system emission
// shapes (box, line, circle), a start delay, sizes as width and height, keyframe tracks over a
// particle's life (size, scale, colour, alpha, texture frame), random texture frames, sine
// oscillation of position, scale and rotation, drag, alignment to velocity, motion streaks and
// attraction by a ParticleAttractor. It culls its own drawing horizontally against the screen.
//
// Units: seconds, degrees, points of the emitter's space; colours 0..1. Angles given here
// follow the screen (the emitter node is flipped vertically, as layer content is).
//
// Ownership: the emitter owns its Emitter and releases it on destruction; textures set here
// are retained (through GL2::TextureCache) until replaced or the emitter goes. The parent
// (the particle builder node) outlives its emitters.
//
// Keyframe lists hold at most kMaxKeys entries (the cursors are bytes); further keys are
// refused with a log line. Capacities are clamped to ParticleSystem::kMaxParticles.
//
// GL thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/geometry.h"
#include "particles/emitter_types.h"
#include "render/blend_mode.h"
#include "render/color.h"
#include "render/node_base.h"

namespace stage {
class Texture;
}

namespace GL2 {

class ParticleAttractor;

// What an emitter asks of the node that owns it (the particle builder node).
class ParticleEmitterParent {
  public:
    virtual ~ParticleEmitterParent() = default;
    // Frames per second of the particle file (used for the first step after a play).
    virtual float particleFrameRate() const = 0;
    // One of its emitters has lost its last particle.
    virtual void onDisappear() = 0;
    // The attractor an attractor name resolves to in the owner's layer, or null.
    virtual ParticleAttractor* findAttractor(const std::string& name) = 0;
};

class ParticleEmitter : public NodeBase {
  public:
    class Emitter;
    using PointPair = std::pair<stage::Point, stage::Point>;
    using BoolPair = std::pair<bool, bool>;
    static constexpr size_t kMaxKeys = 255;

    // An emitter with room for `capacity` particles (clamped), stopped in no sense yet: it is
    // active but updates only once play() scheduled it. Its engine node's y scale is −1.
    explicit ParticleEmitter(unsigned capacity);
    ~ParticleEmitter() override;

    Emitter& emitter() { return *emitter_; }
    void setParent(ParticleEmitterParent* parent) { parent_ = parent; }
    ParticleEmitterParent* getParent() const { return parent_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getName() const { return name_; }

    // ---- Node base --------------------------------------------------------------------------
    void setSize(const stage::Size&) override {}
    stage::Size getSize() override { return stage::Size(10.f, 10.f); }
    void setIsHitTestEnable(bool) override {}
    void update(unsigned long long) override {}

    // ---- Emission -----------------------------------------------------------------------------
    void setPositionBoxRange(const stage::Point& halfExtents);
    stage::Point getPositionBoxRange() const;
    void setPositionLineRange(float length, float thickness, float angleDegrees);
    void setPositionCircleRange(float innerRadius, float outerRadius);
    uint8_t getPositionMode() const;
    // Relative (true) or grouped (false) positions.
    void setFollowMode(bool follow);
    void setParticleLifeTime(float min, float max);
    void setAngle(float angle, float variance);
    void setStartWait(float seconds);
    // > 0: emission ends after this time; otherwise endless.
    void setEmitterTime(float seconds);
    void setParticleRate(float perSecond);
    // Capacity; negative, huge and fractional counts are clamped (ParticleSystem).
    void setParticleTotalSize(double count);
    void setSpeed(float min, float max);
    void setSizeAspectRatio(bool keep);
    void setRotationAlignToVelocity(bool align, float offsetDegrees);
    void setRandomAngle(float min, float max);
    void setAngleSpinSpeed(float min, float max);
    void setRandomColor(const Color& first, const Color& second);
    void setColorAlpha(float alpha);
    void setRandomSize(const stage::Point& min, const stage::Point& max);
    void setParticleScale(const stage::Point& scale);
    // Keyframes (time = normalised age).
    void setRandomSize(float time, const stage::Point& min, const stage::Point& max);
    void setParticleScale(float time, const stage::Point& scale);
    void setRandomColor(float time, const Color& first, const Color& second);
    void setColorAlpha(float time, float alpha);
    // Textures by path (rect in fractions of the texture). Unloadable files change nothing.
    void setTexture(const char* file, const stage::Rect& rect, bool rotated);
    void setTexture(float time, const char* file, const stage::Rect& rect, bool rotated);
    void setTextureRandom(const char* file, const stage::Rect& rect, bool rotated);
    void replaceTextures(const char* file);
    const std::vector<stage::Texture*>& getTextureList() const { return textures_; }
    void setSprite(const char* file, const char* action, BlendMode blend);
    // 1 additive, anything else normal.
    void setBlendMode(int mode);
    void setRadialAccel(float value);
    void setTangentialAccel(float value);
    void setForce(const stage::Point& gravity);
    void setDragCoeff(float value);
    void setParticleAnchorPoint(const stage::Point& anchor);
    void setOscillationEnabled(bool enabled);
    bool isOscillationEnabled() const;
    void setOscillationPosition(const PointPair& from, const PointPair& to,
                                const stage::Point& lowFrequency, const stage::Point& highFrequency,
                                const BoolPair& rangeRandom, const BoolPair& frequencyRandom,
                                bool enabled);
    void setOscillationScale(const PointPair& from, const PointPair& to,
                             const stage::Point& lowFrequency, const stage::Point& highFrequency,
                             const BoolPair& rangeRandom, const BoolPair& frequencyRandom,
                             bool enabled);
    void setOscillationRotation(const stage::Point& from, const stage::Point& to,
                                float lowFrequency, float highFrequency, bool rangeRandom,
                                bool frequencyRandom, bool enabled);
    // Effective once; the property's texture is retained.
    void initMotionStreak(const MotionStreakProperty& property);
    void setAttractorName(const char* name);

    bool isActive() const;
    // Restarts (unless endless and still active) and schedules the per-frame update.
    void play();
    void stop();
    void suspend();
    void resume();
    void setUpdateRatio(float ratio);
    void correctScale(bool on);

  private:
    stage::Texture* loadTexture(const char* file);
    stage::Rect pixelRect(stage::Texture* texture, const stage::Rect& fractions) const;
    bool roomForKey(size_t count, const char* what) const;

    Emitter* emitter_;
    // The sprite animation particles show, kept for its size (never drawn).
    AnimationBuilder::SpriteAnimation::SASprite* preview_ = nullptr;
    ParticleEmitterParent* parent_ = nullptr;
    std::vector<stage::Texture*> textures_;
    std::string name_;
};

}  // namespace GL2
