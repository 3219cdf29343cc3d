#pragma once
// Value types of the particle emitter: sine oscillations and their random parameters,
// keyframe records over a particle's life, the per-particle parameters beside each particle
// record, and the motion-streak description.
//
// Keyframe times are the normalised age 0..1; "var" is a ± variance.

#include <cstdint>
#include <string>

#include "engine/color.h"
#include "engine/geometry.h"

namespace stage {
class Texture;
}

namespace AnimationBuilder::SpriteAnimation {
class SASprite;
}

namespace GL2 {

class MotionStreak;

// center + sin(t × frequency × 2π) × amplitude; frequency in cycles per second.
struct SineEasing {
    float center = 0.f;
    float amplitude = 0.f;
    float frequency = 0.f;
    float elapsed = 0.f;
    bool isValid() const { return amplitude != 0.f && frequency != 0.f; }
    float valueAt(float t) const;
};

// Ranges an oscillation is drawn from: the start value in [fromLow, fromHigh], the end value
// in [toLow, toHigh], the frequency in [freqLow, freqHigh] (the high ends used only with the
// random flags).
struct RandomSineEasingParams {
    float fromLow = 0.f, fromHigh = 0.f, toLow = 0.f, toHigh = 0.f;
    float freqLow = 0.f, freqHigh = 0.f;
    bool randomRange = false;
    bool randomFreq = false;
    bool isValid() const {
        return (fromLow != 0.f || fromHigh != 0.f || toLow != 0.f || toHigh != 0.f) &&
               (freqLow != 0.f || freqHigh != 0.f);
    }
    // A fresh easing: centred on 0 or on the middle of its range.
    SineEasing draw(bool centredOnZero) const;
};

struct SizeKey {
    float time, width, height, widthVar, heightVar;
};
struct ScaleKey {
    float time, scaleX, scaleY;
};
struct ColorKey {
    float time, r, g, b, rVar, gVar, bVar;
};
struct AlphaKey {
    float time, alpha, alphaVar;
};
struct TextureKey {
    float time;  // −1 for random-frame entries
    stage::Texture* texture;
    stage::Rect rect;  // pixels
};

// What the emitter keeps per particle beside its record.
struct ParticleParameter {
    // What every update reads comes first, in one cache line of 64 bytes.
    float life = 0.f;
    uint8_t sizeIndex = 0, scaleIndex = 0, colorIndex = 0, alphaIndex = 0, textureIndex = 0;
    bool captured = false;
    stage::Point size, sizeRate;
    stage::Point scale{1.f, 1.f}, scaleRate;
    AnimationBuilder::SpriteAnimation::SASprite* sprite = nullptr;
    MotionStreak* streak = nullptr;
    // Relative positions and oscillations only.
    stage::AffineTransform birthTransform;
    SineEasing oscPosX, oscPosY;
    stage::Point oscScaleBase;
    SineEasing oscScaleX, oscScaleY;
    SineEasing oscRotation;
};

// A motion streak for every particle: fade time (s), minimum segment, stroke width, colours,
// texture (retained by the emitter while it keeps the property), texture rect (fractions),
// rotation of that rect (degrees), blend mode (1 additive, else normal), flags.
struct MotionStreakProperty {
    float fade = 0.f;
    float minSeg = 0.f;
    float stroke = 0.f;
    stage::Color4B color1;
    stage::Color4B color2;
    stage::Texture* texture = nullptr;
    stage::Rect rect{0.f, 0.f, 1.f, 1.f};
    float rotation = 0.f;
    uint8_t blendMode = 0;
    bool autoFadeOut = false;
    bool rotated = false;
};

}  // namespace GL2
