#pragma once
// The simulating particle system behind a ParticleEmitter: emission shapes, start wait,
// keyframe tracks over life, oscillation, drag, alignment, motion streaks, attraction, quad
// building and horizontal culling. Configured only through ParticleEmitter (its public state
// is written there); the engine's scheduler calls update(dt) once play() scheduled it.
//
// GL thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "particles/emitter_types.h"
#include "particles/particle_emitter.h"
#include "particles/particle_system_quad.h"

namespace GL2 {

class ParticleEmitter::Emitter : public ParticleSystemQuad {
  public:
    enum Flag : uint8_t {
        kKeepAspect = 1u << 0,
        kAlignToVelocity = 1u << 1,
        kSizeKeys = 1u << 2,
        kScaleKeys = 1u << 3,
        kColorKeys = 1u << 4,
        kAlphaKeys = 1u << 5,
        kTextureSequence = 1u << 6,
        kRandomFrame = 1u << 7,
    };
    enum State : uint8_t { kSuspended = 1u << 0, kOscillation = 1u << 1 };
    enum PositionMode : uint8_t { kBox = 0, kLine = 1, kCircle = 2 };

    explicit Emitter(ParticleEmitter* owner);
    ~Emitter() override;

    bool initWithTotalParticles(unsigned n, bool scheduleUpdate) override;
    void update(float dt) override;
    void draw() override;
    void resetSystem() override;

    // Grows custom parameters with the pool, quads and indices (by 10, up to the limit).
    void addParticle();
    void setTotalParticles(unsigned n);

    void setAttractor(ParticleAttractor* attractor);
    ParticleAttractor* attractor() const { return attractor_; }
    void setBlendMode(int mode);
    // Start and end alpha.
    void setColorAlpha(float start, float end);

    // The horizontal extent of the last frame's quads, in node space.
    const stage::Rect& cullRect() const { return cullRect_; }
    const ParticleParameter* customParameters() const { return custom_.data(); }
    stage::Node* streakContainer() const { return streakContainer_; }
    // Takes the container (one reference, released with the emitter).
    void setStreakContainer(stage::Node* container) { streakContainer_ = container; }

    // ---- State (written by ParticleEmitter) -----------------------------------------------
    float startWait = 0.f, startWaitRemaining = 0.f;
    uint8_t positionMode = kBox;
    float rangeA = 0.f, rangeB = 0.f, lineAngle = 0.f;
    float dragCoeff = 0.f;
    float spinMin = 0.f, spinMax = 0.f;
    float alignAngleOffset = 0.f;
    float updateRatio = 1.f;
    std::vector<SizeKey> sizeKeys;
    std::vector<ScaleKey> scaleKeys;
    std::vector<ColorKey> colorKeys;
    std::vector<AlphaKey> alphaKeys;
    std::vector<TextureKey> textureKeys;
    stage::Rect baseRect;
    stage::Point baseScale{1.f, 1.f};
    stage::Point randomSizeMin{32.f, 32.f}, randomSizeMax{32.f, 32.f};
    std::string spriteFile, spriteAction;
    uint8_t spriteBlend = 0;
    stage::Point particleAnchorPoint{0.5f, 0.5f};
    RandomSineEasingParams oscPosX, oscPosY, oscScaleX, oscScaleY, oscRotation;
    bool oscPosEnabled = false, oscScaleEnabled = false, oscRotationEnabled = false;
    std::string attractorName;
    // The name the attached attractor was found under (empty when attached directly).
    std::string attachedAttractorName;
    std::unique_ptr<MotionStreakProperty> streakProperty;
    uint8_t flags = 0;
    uint8_t state = 0;
    bool correctScale = false;
    bool inheritColor = true;
    bool inheritOpacity = false;
    ParticleEmitter* owner;

  private:
    friend class EmitterTestAccess;
    void initCustomParameter(ParticleRecord& p, ParticleParameter& c);
    void grow();
    void killParticle(unsigned i);
    void updatePosition(ParticleRecord& p, float step) const;
    void updateTracks(ParticleRecord& p, ParticleParameter& c, float age, float step);
    void updateOscillation(ParticleRecord& p, ParticleParameter& c, float step);
    void attract(ParticleRecord& p, ParticleParameter& c, stage::Point& drawn, float step);
    // The horizontal extent of this update's quads, in node space.
    struct CullSpan {
        float lo = 0.f;
        float hi = 0.f;
        bool empty = true;
    };
    void updateQuad(const ParticleRecord& p, const ParticleParameter& c, const stage::Point& pos,
                    const stage::Color3F& color, float opacity, CullSpan& span);
    // Maps a drawn position into node space, as the particle's quad is placed.
    stage::AffineTransform placement(const ParticleRecord& p, const ParticleParameter& c) const;
    void placeSprite(const ParticleRecord& p, const ParticleParameter& c, const stage::Point& bl,
                     const stage::Point& tl, const stage::Point& tr);
    void lookUpAttractor();
    void makeStreak(ParticleParameter& c);
    void heightFromAspect(ParticleParameter& c, const stage::Rect& rect) const;
    const stage::Rect& currentFrameRect(const ParticleParameter& c) const;

    std::vector<ParticleParameter> custom_;
    ParticleAttractor* attractor_ = nullptr;
    stage::Node* streakContainer_ = nullptr;
    stage::AffineTransform nodeToWorld_;
    stage::AffineTransform worldToNode_;
    stage::Rect cullRect_;
    stage::Point currentPosition_;
    stage::Point sign_{1.f, 1.f};
};

}  // namespace GL2
