/*
 * Runs the emitter's particles from birth to death and writes one quad for each. Each slot i has
 * parallel entries in pool_, custom_ and quads_, and the first particleCount_ slots are the living
 * ones. update() emits new particles, refreshes the transforms, colour and opacity shared by the
 * whole step, then takes every living particle through movement, key tracks, oscillation,
 * attraction and its quad. A particle may also own a sprite, which replaces its quad, and a streak
 * that follows it. draw() uses the horizontal extent gathered by update() to skip emitters outside
 * the window.
 */
#include "particles/emitter.h"

#include <algorithm>
#include <cmath>

#include "animation/environment.h"
#include "engine/texture.h"
#include "particles/detail/tracks.h"
#include "particles/particle_attractor.h"
#include "particles/random.h"
#include "render/motion_streak.h"
#include "sprite_animation/sa_sprite.h"

namespace GL2 {

using stage::AffineTransform;
using stage::Point;

namespace {

constexpr float kMinOpacity = 0.003921569f;  // 1/255
// Scale keys carry no variance.
constexpr float ScaleKey::*kNoScaleVar = nullptr;

AffineTransform translation(float x, float y) {
    return AffineTransform::make(1.f, 0.f, 0.f, 1.f, x, y);
}

// Whether a transform can be inverted: a singular one (a node scaled to 0) maps everything
// onto a line or a point, and nothing can be carried back through it.
bool invertible(const AffineTransform& t) {
    // The determinant is the factor by which areas grow. A NaN or infinite one is refused too,
    // since an inverse built from it would spread to the particle positions.
    const float det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0.f;
}

}  // namespace

ParticleEmitter::Emitter::Emitter(ParticleEmitter* o) : owner(o) {}

// Living particles still hold a reference to their streak and own their sprite, so both go before
// the container. Slots past particleCount_ hold neither, because killParticle() clears the slot it
// vacates.
ParticleEmitter::Emitter::~Emitter() {
    for (unsigned i = 0; i < particleCount_; ++i) {
        if (custom_[i].streak != nullptr) {
            custom_[i].streak->release();
        }
        delete custom_[i].sprite;
    }
    if (streakContainer_ != nullptr) {
        streakContainer_->removeFromParent();
        streakContainer_->release();
    }
    if (streakProperty && streakProperty->texture != nullptr) {
        streakProperty->texture->release();
    }
}

bool ParticleEmitter::Emitter::initWithTotalParticles(unsigned n, bool scheduleUpdate) {
    if (!ParticleSystemQuad::initWithTotalParticles(n, scheduleUpdate)) {
        return false;
    }
    // The base class sets allocated_, so the parameters can be sized only after it has succeeded.
    custom_.assign(allocated_, ParticleParameter{});
    return true;
}

void ParticleEmitter::Emitter::setTotalParticles(unsigned n) {
    ParticleSystemQuad::setTotalParticles(n);
    // The array is only ever enlarged here, so the parameters of living particles stay in place
    // when the total is lowered.
    if (custom_.size() < allocated_) {
        custom_.resize(allocated_);
    }
}

// Adds up to 10 slots at a time: 25 become 35, unless kMaxParticles cuts that short. At the limit
// nothing changes, and addParticle() notices this by testing the size again.
void ParticleEmitter::Emitter::grow() {
    // Pool, custom parameters, quads and indices always grow together, never past the limit.
    const unsigned grown = std::min(allocated_ + 10u, kMaxParticles);
    if (grown <= allocated_) {
        return;
    }
    pool_.resize(grown);
    quads_.resize(grown);
    custom_.resize(grown);
    allocated_ = grown;
    // The index data and the buffers depend on the number of quads, so they are rebuilt after
    // allocated_ has its new value.
    initIndices();
    setupVBO();
}

void ParticleEmitter::Emitter::addParticle() {
    if (isFull()) {
        return;
    }
    if (particleCount_ >= custom_.size()) {
        grow();
        if (particleCount_ >= custom_.size()) {
            return;
        }
    }
    // The slot is filled while particleCount_ still equals its index, which initCustomParameter()
    // relies on to find the new particle's quad. The count goes up last, once the slot is
    // complete. The reference is taken after grow(), since resizing may move the pool.
    ParticleRecord& p = pool_[particleCount_];
    initParticle(p);
    initCustomParameter(p, custom_[particleCount_]);
    ++particleCount_;
}

void ParticleEmitter::Emitter::resetSystem() {
    ParticleSystemQuad::resetSystem();
    emitCounter = 0.f;
    // Putting the full wait back, together with an elapsed time of 0, is also what makes update()
    // use its fixed first step again.
    startWaitRemaining = startWait;
    for (unsigned i = 0; i < particleCount_; ++i) {
        ParticleParameter& c = custom_[i];
        c.sizeIndex = c.colorIndex = c.alphaIndex = c.textureIndex = 0;
    }
}

// The former attractor is told to forget the owner before the pointer changes. Setting the same
// attractor again skips that, so the registration survives.
void ParticleEmitter::Emitter::setAttractor(ParticleAttractor* attractor) {
    if (attractor_ != nullptr && attractor_ != attractor) {
        attractor_->removeSourceEmitter(owner);
    }
    attractor_ = attractor;
}

// Mode 1 adds to the background, any other value covers it. The source factor follows the current
// texture: colours not yet multiplied by alpha need GL_SRC_ALPHA, and a missing texture counts as
// multiplied. The result therefore goes stale if the texture's kind changes later.
void ParticleEmitter::Emitter::setBlendMode(int mode) {
    const bool straight = texture_ != nullptr && !texture_->hasPremultipliedAlpha();
    blendFunc_.source = straight ? GL_SRC_ALPHA : GL_ONE;
    blendFunc_.destination = mode == 1 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
}

void ParticleEmitter::Emitter::setColorAlpha(float start, float end) {
    startColor.a = start;
    endColor.a = end;
}

// textureIndex is the key to be shown next, so the current frame is one before it: index 1 means
// textureKeys[0]. Index 0 means no key has been applied yet and falls back to baseRect.
const stage::Rect& ParticleEmitter::Emitter::currentFrameRect(const ParticleParameter& c) const {
    if ((flags & kTextureSequence) && c.textureIndex > 0 && c.textureIndex <= textureKeys.size()) {
        return textureKeys[c.textureIndex - 1].rect;
    }
    return baseRect;
}

// Derives height and its rate from the width, so the two stay in proportion. A 64 × 32 frame and a
// width of 10 give a height of 5. A frame without width has no ratio, and the particle becomes
// square.
void ParticleEmitter::Emitter::heightFromAspect(ParticleParameter& c,
                                                const stage::Rect& rect) const {
    if (rect.size.width == 0.f) {
        c.size.y = c.size.x;
        return;
    }
    const float ratio = std::fabs(rect.size.height / rect.size.width);
    c.size.y = c.size.x * ratio;
    c.sizeRate.y = c.sizeRate.x * ratio;
}

// Fills the parameters of a new particle after the base class has filled p. The slot may have
// served an earlier particle, so the cursors, scale and capture flag are set afresh. Width comes
// before the aspect step that reads it, and the streak is made last.
void ParticleEmitter::Emitter::initCustomParameter(ParticleRecord& p, ParticleParameter& c) {
    c.life = p.timeToLive;
    c.sizeIndex = c.scaleIndex = c.colorIndex = c.alphaIndex = c.textureIndex = 0;
    c.scale = Point(1.f, 1.f);
    c.scaleRate = Point();
    // Kept for relative particles, which stay placed by the emitter's transform at their birth
    // even when the emitter moves on.
    c.birthTransform = nodeToWorldTransform();
    c.captured = false;

    if (positionMode == kLine) {
        // l runs along the line and w across it, both centred on sourcePosition. With rangeA 100
        // and rangeB 20 the particle starts at most 50 along and 10 to the side, before the whole
        // offset is turned by lineAngle degrees.
        const float a = lineAngle * 0.017453292f;
        const float l = rangeA * (ParticleRandom::uniform() - 0.5f);
        const float w = rangeB * (ParticleRandom::uniform() - 0.5f);
        p.position = Point(sourcePosition.x + l * std::cos(a) - w * std::sin(a),
                           sourcePosition.y + l * std::sin(a) + w * std::cos(a));
    } else if (positionMode == kCircle) {
        const float theta = 6.2831853f * ParticleRandom::uniform() - 3.1415927f;
        // rangeA and rangeB are the two radii here, and the draw picks a distance between them;
        // equal values put every particle on one circle.
        const float radius = rangeA + (rangeB - rangeA) * ParticleRandom::uniform();
        p.position = Point(sourcePosition.x + radius * std::cos(theta),
                           sourcePosition.y + radius * std::sin(theta));
    }

    if (!spriteFile.empty()) {
        auto* sprite = new AnimationBuilder::SpriteAnimation::SASprite();
        sprite->setSpriteAnimeFile(spriteFile.c_str());
        sprite->setAction(spriteAction.c_str());
        sprite->setBlendMode(BlendMode::fromRaw(spriteBlend));
        sprite->engineNode.setVisible(true);
        sprite->start();
        addChild(&sprite->engineNode, 0);
        // The particle owns this sprite from here on; killParticle() or the destructor deletes it.
        c.sprite = sprite;
    } else {
        c.sprite = nullptr;
    }

    const bool keepAspect = flags & kKeepAspect;
    if (flags & kSizeKeys) {
        detail::startTrack(sizeKeys, c.life, &SizeKey::width, &SizeKey::widthVar, c.size.x,
                           c.sizeRate.x);
        if (!keepAspect) {
            detail::startTrack(sizeKeys, c.life, &SizeKey::height, &SizeKey::heightVar, c.size.y,
                               c.sizeRate.y);
        }
        // startTrack() has already aimed the rate at key 1, so the cursor names the key to be
        // reached next. The scale and alpha tracks start the same way.
        c.sizeIndex = 1;
    } else {
        c.size.x =
            randomSizeMin.x + (randomSizeMax.x - randomSizeMin.x) * ParticleRandom::uniform();
        if (!keepAspect) {
            c.size.y =
                randomSizeMin.y + (randomSizeMax.y - randomSizeMin.y) * ParticleRandom::uniform();
        }
        c.sizeRate = Point();
    }
    if (keepAspect) {
        heightFromAspect(c, baseRect);
    }

    if (flags & kScaleKeys) {
        detail::startTrack(scaleKeys, c.life, &ScaleKey::scaleX, kNoScaleVar, c.scale.x,
                           c.scaleRate.x);
        detail::startTrack(scaleKeys, c.life, &ScaleKey::scaleY, kNoScaleVar, c.scale.y,
                           c.scaleRate.y);
        c.scaleIndex = 1;
    } else {
        c.scale = baseScale;
    }

    if (flags & kColorKeys) {
        // The birth colour (first key ± its variance) holds until the first key's time; from
        // there the colour runs towards the next key. The variance drawn at birth is kept.
        const ColorKey& k = colorKeys.front();
        p.color.r = std::max(0.f, k.r + k.rVar * ParticleRandom::signedUnit());
        p.color.g = std::max(0.f, k.g + k.gVar * ParticleRandom::signedUnit());
        p.color.b = std::max(0.f, k.b + k.bVar * ParticleRandom::signedUnit());
        p.deltaColor.r = p.deltaColor.g = p.deltaColor.b = 0.f;
    }
    if (flags & kAlphaKeys) {
        detail::startTrack(alphaKeys, c.life, &AlphaKey::alpha, &AlphaKey::alphaVar, p.color.a,
                           p.deltaColor.a);
        c.alphaIndex = 1;
    }
    if ((flags & kTextureSequence) && !textureKeys.empty()) {
        const TextureKey& k = textureKeys[c.textureIndex];
        setTextureWithRect(k.texture, k.rect, false);
        ++c.textureIndex;
    }
    if ((flags & kRandomFrame) && !textureKeys.empty()) {
        // The frame is drawn once and kept for life. Its texture coordinates go straight into the
        // new particle's quad, whose index is still particleCount_.
        const TextureKey& k = textureKeys[ParticleRandom::next31() % textureKeys.size()];
        setTexture(k.texture);
        texCoordsForRect(k.rect, false, quads_[particleCount_]);
    }

    if (oscPosEnabled) {
        c.oscPosX = oscPosX.draw(true);
        c.oscPosY = oscPosY.draw(true);
    }
    if (oscScaleEnabled) {
        c.oscScaleBase = baseScale;
        c.oscScaleX = oscScaleX.draw(false);
        if (!keepAspect) {
            c.oscScaleY = oscScaleY.draw(false);
        }
        p.deltaSize = 0.f;
    }
    if (oscRotationEnabled) {
        c.oscRotation = oscRotation.draw(true);
        // The oscillation alone drives the angle, so the steady spin is switched off.
        p.deltaRotation = 0.f;
    } else {
        // The drawn spin is the total over the whole life, so it is divided into degrees a second:
        // 90 over a life of 3 seconds gives 30. A life of 0 gets no spin instead of a division by
        // zero.
        p.deltaRotation = c.life > 0.f
                              ? (spinMin + (spinMax - spinMin) * ParticleRandom::uniform()) / c.life
                              : 0.f;
    }
    makeStreak(c);
}

// Brings the slot's streak in line with the current settings: none when streaks are off, the
// existing one emptied and reused when there is one, otherwise a new one. A streak that cannot be
// created leaves the particle without one, and update() tests for that.
void ParticleEmitter::Emitter::makeStreak(ParticleParameter& c) {
    if (!streakProperty || streakContainer_ == nullptr) {
        if (c.streak != nullptr) {
            c.streak->removeFromParent();
            c.streak->release();
            c.streak = nullptr;
        }
        return;
    }
    if (c.streak != nullptr) {
        c.streak->reset();
        streakContainer_->reorderChild(c.streak, 0);
        return;
    }
    const MotionStreakProperty& s = *streakProperty;
    MotionStreak* streak = MotionStreak::create(s.fade, s.minSeg, s.stroke, s.color1, s.color2,
                                                s.texture, s.rect, s.rotated);
    if (streak == nullptr) {
        return;
    }
    const bool straight = s.texture != nullptr && !s.texture->hasPremultipliedAlpha();
    streak->setBlendFunc({straight ? unsigned(GL_SRC_ALPHA) : unsigned(GL_ONE),
                          s.blendMode == 1 ? unsigned(GL_ONE) : unsigned(GL_ONE_MINUS_SRC_ALPHA)});
    streak->setAutoFadeOut(s.autoFadeOut);
    if (s.rotation != 0.f) {
        // The texture is turned about the centre of its rectangle; without the two translations it
        // would swing about the origin of the coordinates.
        const float cx = s.rect.midX();
        const float cy = s.rect.midY();
        streak->setTexTransform(
            translation(cx, cy).rotate(-s.rotation * 0.017453292f).translate(-cx, -cy));
    }
    // This reference belongs to the particle and is separate from the container's, so c.streak
    // stays valid until killParticle() or the destructor releases it.
    streak->retain();
    streakContainer_->addChild(streak, 0);
    c.streak = streak;
}

// Removes particle i by moving the last one into its slot, which keeps the living slots contiguous
// but changes their order. With 5 particles, killing 1 moves 4 into 1. The caller must look at
// slot i again, because it now holds a different particle.
void ParticleEmitter::Emitter::killParticle(unsigned i) {
    ParticleParameter& dead = custom_[i];
    if (dead.streak != nullptr) {
        dead.streak->removeFromParent();
        dead.streak->release();
        dead.streak = nullptr;
    }
    // The sprite pointer is set aside because the copy below overwrites the slot that held it.
    AnimationBuilder::SpriteAnimation::SASprite* deadSprite = dead.sprite;
    dead.sprite = nullptr;
    const unsigned last = particleCount_ - 1;
    if (i != last) {
        pool_[i] = pool_[last];
        custom_[i] = custom_[last];
        // updateQuad() rewrites corners and colours at every step but not texture coordinates. A
        // randomly chosen frame exists only in the quad, so it has to move along with its
        // particle.
        if ((flags & kRandomFrame) && spriteFile.empty()) {
            ParticleQuad& to = quads_[i];
            const ParticleQuad& from = quads_[last];
            to.tl.u = from.tl.u, to.tl.v = from.tl.v, to.bl.u = from.bl.u, to.bl.v = from.bl.v;
            to.tr.u = from.tr.u, to.tr.v = from.tr.v, to.br.u = from.br.u, to.br.v = from.br.v;
        }
        // The moved particle's sprite and streak now belong to slot i. Leaving the pointers here
        // as well would give them two owners and release them twice.
        custom_[last].sprite = nullptr;
        custom_[last].streak = nullptr;
        custom_[last].captured = false;
    }
    delete deadSprite;
    --particleCount_;
    // The owner's parent is told when the last particle has gone, whether or not the emitter is
    // still active.
    if (particleCount_ == 0 && owner != nullptr && owner->getParent() != nullptr) {
        owner->getParent()->onDisappear();
    }
}

// The steps of every particle's update are kept inline in the update loop.
[[gnu::always_inline]] inline void ParticleEmitter::Emitter::updatePosition(ParticleRecord& p,
                                                                            float step) const {
    Point a = gravity;
    // Radial and tangential pulls need the unit vector from the origin; without them the
    // acceleration is gravity alone.
    if (p.radialAccel != 0.f || p.tangentialAccel != 0.f) {
        Point radial;
        // A particle exactly on the origin has no direction, so radial stays zero and only gravity
        // acts.
        const float len = std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y);
        if (len > 0.f) {
            radial = Point(p.position.x / len, p.position.y / len);
        }
        const Point tangential(-radial.y, radial.x);
        a = Point(radial.x * p.radialAccel + tangential.x * p.tangentialAccel + gravity.x,
                  radial.y * p.radialAccel + tangential.y * p.tangentialAccel + gravity.y);
    }
    if (dragCoeff == 0.f) {
        // The new velocity is used for the move at once: from rest, an acceleration of 10 over 0.1
        // s gives a velocity of 1 and a move of 0.1. Swapping the two lines would change every
        // path.
        p.direction = Point(p.direction.x + a.x * step, p.direction.y + a.y * step);
        p.position =
            Point(p.position.x + p.direction.x * step, p.position.y + p.direction.y * step);
        return;
    }
    // Exact solution of v' = a − k v over the step.
    const float k = dragCoeff;
    // Velocity decays towards a / k, so an acceleration of 10 with a drag of 2 settles at 5. The
    // result does not depend on how the time is cut into steps. The formula divides by k, which is
    // why zero drag returned above.
    const float e = std::exp(-k * step);
    const Point w = p.direction;
    const auto axis = [&](float ai, float wi, float& vi, float& xi) {
        vi = ai / k + e * (wi - ai / k);
        xi += (ai / (k * k) - wi / k) * e + ai * step / k - ai / (k * k) + wi / k;
    };
    axis(a.x, w.x, p.direction.x, p.position.x);
    axis(a.y, w.y, p.direction.y, p.position.y);
}

// Applies the key tracks for this age. A rate is chosen first and then integrated over the step,
// so a key reached now already affects this frame.
[[gnu::always_inline]] inline void ParticleEmitter::Emitter::updateTracks(ParticleRecord& p,
                                                                          ParticleParameter& c,
                                                                          float age, float step) {
    if (flags & kColorKeys) {
        const size_t n = colorKeys.size();
        // colorIndex names the key whose time is awaited, and a key must follow it for a new rate
        // to be needed. With three keys the index goes from 0 to 2 and then stays.
        if (size_t(c.colorIndex) + 1 < n && age >= colorKeys[c.colorIndex].time) {
            const ColorKey& k = colorKeys[c.colorIndex];
            const ColorKey& next = colorKeys[c.colorIndex + 1];
            // The first key keeps the varied birth colour as its start; later keys restart from
            // their own mean.
            if (c.colorIndex > 0) {
                p.color.r = k.r, p.color.g = k.g, p.color.b = k.b;
            }
            // The tiny addend keeps the division finite when two keys share a time.
            const float span = 0.0000001f + c.life * (next.time - k.time);
            p.deltaColor.r = (detail::varied(next.r, next.rVar) - p.color.r) / span;
            p.deltaColor.g = (detail::varied(next.g, next.gVar) - p.color.g) / span;
            p.deltaColor.b = (detail::varied(next.b, next.bVar) - p.color.b) / span;
            ++c.colorIndex;
        }
    }
    // These run without colour keys too, since the rates may come from the base class's own start
    // and end colours.
    p.color.r = std::clamp(p.color.r + step * p.deltaColor.r, 0.f, 1.f);
    p.color.g = std::clamp(p.color.g + step * p.deltaColor.g, 0.f, 1.f);
    p.color.b = std::clamp(p.color.b + step * p.deltaColor.b, 0.f, 1.f);
    if (flags & kAlphaKeys) {
        detail::advanceTrack(alphaKeys, c.alphaIndex, age, c.life, &AlphaKey::alpha,
                             &AlphaKey::alphaVar, p.color.a, p.deltaColor.a);
    }
    p.color.a = std::clamp(p.color.a + step * p.deltaColor.a, 0.f, 1.f);
    if ((flags & kTextureSequence) && c.textureIndex < textureKeys.size() &&
        age >= textureKeys[c.textureIndex].time) {
        const TextureKey& k = textureKeys[c.textureIndex];
        setTextureWithRect(k.texture, k.rect, false);
        ++c.textureIndex;
    }
    if (flags & kSizeKeys) {
        // Width and height share one cursor. Each track advances its own copy from the same start,
        // because a cursor already moved by the width would make the height miss its key.
        const uint8_t at = c.sizeIndex;
        uint8_t cursor = at;
        detail::advanceTrack(sizeKeys, cursor, age, c.life, &SizeKey::width, &SizeKey::widthVar,
                             c.size.x, c.sizeRate.x);
        if (!(flags & kKeepAspect)) {
            uint8_t cursorY = at;
            detail::advanceTrack(sizeKeys, cursorY, age, c.life, &SizeKey::height,
                                 &SizeKey::heightVar, c.size.y, c.sizeRate.y);
        }
        c.sizeIndex = cursor;
    }
    c.size.x = std::max(0.f, c.size.x + step * c.sizeRate.x);
    if (flags & kKeepAspect) {
        // The ratio follows the frame shown now, so a texture sequence with frames of different
        // proportions changes the height with them.
        heightFromAspect(c, currentFrameRect(c));
    } else {
        c.size.y = std::max(0.f, c.size.y + step * c.sizeRate.y);
    }
}

// Position and rotation carry their oscillation inside the stored value, so the old offset is
// taken out before the new one goes in. Scale works differently: its base is saved and update()
// puts it back before the next step.
void ParticleEmitter::Emitter::updateOscillation(ParticleRecord& p, ParticleParameter& c,
                                                 float step) {
    const bool keepAspect = flags & kKeepAspect;
    if (oscPosEnabled && (c.oscPosX.isValid() || c.oscPosY.isValid())) {
        // At 103 with an old offset of 3 the base is 100, and a new offset of 5 gives 105. Adding
        // without subtracting would make the offsets pile up.
        const Point base(p.position.x - c.oscPosX.valueAt(c.oscPosX.elapsed),
                         p.position.y - c.oscPosY.valueAt(c.oscPosY.elapsed));
        detail::moveEasing(c.oscPosX, step, oscPosX, false);
        detail::moveEasing(c.oscPosY, step, oscPosY, false);
        p.position = Point(base.x + c.oscPosX.valueAt(c.oscPosX.elapsed),
                           base.y + c.oscPosY.valueAt(c.oscPosY.elapsed));
    }
    if (oscScaleEnabled && c.oscScaleX.isValid()) {
        // Saved before the offset is added, so that scale keys continue from the plain value at
        // the next step.
        c.oscScaleBase = c.scale;
        detail::moveEasing(c.oscScaleX, step, oscScaleX, true);
        const float vx = detail::scaleValue(c.oscScaleX);
        float vy = vx;
        if (!keepAspect) {
            detail::moveEasing(c.oscScaleY, step, oscScaleY, true);
            vy = detail::scaleValue(c.oscScaleY);
        }
        c.scale = Point(c.scale.x + vx, c.scale.y + vy);
    }
    // A captured particle keeps its angle, so its oscillation stands still as well.
    if (oscRotationEnabled && !c.captured && c.oscRotation.isValid()) {
        const float old = c.oscRotation.valueAt(c.oscRotation.elapsed);
        detail::moveEasing(c.oscRotation, step, oscRotation, false);
        p.rotation = p.rotation - old + c.oscRotation.valueAt(c.oscRotation.elapsed);
    }
}

void ParticleEmitter::Emitter::lookUpAttractor() {
    ParticleAttractor* found = nullptr;
    if (owner != nullptr && owner->getParent() != nullptr) {
        found = owner->getParent()->findAttractor(attractorName);
    }
    if (found != nullptr) {
        // The copy holds the name that was looked up, whatever addSourceEmitter() does to this
        // emitter's fields.
        const std::string name = attractorName;
        found->addSourceEmitter(owner);
        attachedAttractorName = name;
    } else {
        // An empty name stops update() from searching for a missing attractor again at every step.
        attractorName.clear();
    }
}

// Pulls the particle towards the attractor in world space, then carries the result back into drawn
// and p.position. Particles outside the radius, or under a transform that cannot be undone, are
// left alone.
void ParticleEmitter::Emitter::attract(ParticleRecord& p, ParticleParameter& c, Point& drawn,
                                       float step) {
    // t takes a drawn position to the world in the way placement() will show it: through the birth
    // transform, the current transform, or a plain shift to the birth place.
    AffineTransform t;
    if (positionType == kRelative) {
        t = c.birthTransform;
    } else if (positionType == kGrouped) {
        t = nodeToWorld_;
    } else {
        t = translation(p.startPosition.x, p.startPosition.y);
    }
    if (!invertible(t)) {
        return;
    }
    const Point world = t.apply(drawn);
    const Point target = attractor_->worldPosition();
    const Point g(target.x - world.x, target.y - world.y);
    const float d = std::sqrt(g.x * g.x + g.y * g.y);
    if (d > attractor_->getRadius()) {
        return;
    }
    const float age = 1.f - p.timeToLive / c.life;
    const float f = attractor_->falloff(age);
    Point m = g;
    if (d > 0.f) {
        // The pull has the length step × falloff × strength × 1800, whatever the distance. A step
        // of 0.02, a falloff of 1 and a strength of 0.5 move the particle 18 units; dividing by d
        // turns g into a direction.
        const float k = step * f * attractor_->getStrength() * 1800.f / d;
        m = Point(g.x * k, g.y * k);
    }
    // A pull that would reach or pass the target stops exactly on it, so the particle does not
    // swing to and fro. With a pull of 18, a particle 10 away is captured and one 40 away is not.
    // A distance of 0 also ends here.
    if (std::sqrt(m.x * m.x + m.y * m.y) >= d) {
        m = g;
        c.captured = true;
    }
    drawn = t.invert().apply(Point(world.x + m.x, world.y + m.y));
    if (positionType == kGrouped) {
        p.position = drawn;
    } else {
        // This undoes the shift that update() applied to get drawn, so the next step starts from
        // the pulled position. The two expressions must stay each other's inverse.
        p.position = Point(drawn.x + (currentPosition_.x - p.startPosition.x) * sign_.x,
                           drawn.y + (currentPosition_.y - p.startPosition.y) * sign_.y);
    }
}

// Gives the transform from a particle's drawn position to the emitter's node space. Free and
// relative particles pass through the inverse of the current node transform, which cancels the
// emitter's later movement when the node itself is drawn. Grouped ones move with the node and need
// nothing.
[[gnu::always_inline]] inline AffineTransform ParticleEmitter::Emitter::placement(
    const ParticleRecord& p, const ParticleParameter& c) const {
    if (positionType == kFree) {
        // The birth place's translation, then world to node: the linear part stays.
        AffineTransform t = worldToNode_;
        const Point origin = worldToNode_.apply(p.startPosition);
        t.tx = origin.x;
        t.ty = origin.y;
        return t;
    }
    if (positionType == kRelative) {
        return concat(c.birthTransform, worldToNode_);
    }
    return AffineTransform::identity();
}

// Rebuilds node properties from the finished corners, so the sprite covers the area the quad would
// have had. Lengths of the top and left edges give the scale, and the middle of a diagonal gives
// the centre.
void ParticleEmitter::Emitter::placeSprite(const ParticleRecord& p, const ParticleParameter& c,
                                           const Point& bl, const Point& tl, const Point& tr) {
    stage::Node& node = c.sprite->engineNode;
    c.sprite->setSize(stage::Size(c.size.x, c.size.y));
    const float u = std::hypot(tr.x - tl.x, tr.y - tl.y);
    const float v = std::hypot(tl.x - bl.x, tl.y - bl.y);
    // A particle of width or height 0 shows nothing rather than dividing by zero.
    node.setScaleX(c.size.x != 0.f ? u / c.size.x : 0.f);
    // The vertical scale is negated, which turns the sprite over relative to the quad's upward
    // axis.
    node.setScaleY(c.size.y != 0.f ? -v / c.size.y : 0.f);
    node.setPosition(Point((bl.x + tr.x) / 2.f, (bl.y + tr.y) / 2.f));
    // The diagonal's angle minus the one it has in an upright u × v rectangle is the turn of the
    // quad. For an upright 40 × 30 quad both are about 36.9 degrees, so the rotation is 0.
    node.setRotation(-(std::atan2(tr.y - bl.y, tr.x - bl.x) - std::atan2(v, u)) * 57.29578f);
    node.setColor(stage::Color3F(p.color.r, p.color.g, p.color.b));
    node.setAlpha(p.color.a);
}

// Writes the quad of slot particleIndex_, widens the horizontal span, and hands sprite particles
// to placeSprite(). Particles too faint to show leave early and do not count towards the span.
[[gnu::always_inline]] inline void ParticleEmitter::Emitter::updateQuad(
    const ParticleRecord& p, const ParticleParameter& c, const Point& pos,
    const stage::Color3F& color, float opacity, CullSpan& span) {
    ParticleQuad& q = quads_[particleIndex_];
    const auto alphaByte = int(opacity * p.color.a * 255.f);
    // The early return below skips placeSprite(), so a faded sprite has to be made transparent
    // here or it would keep its last alpha.
    if (c.sprite != nullptr && p.color.a < kMinOpacity) {
        c.sprite->engineNode.setAlpha(0.f);
    }
    // A sprite particle is drawn by its sprite: its quad stays collapsed off-screen.
    if (alphaByte <= 0 || c.sprite != nullptr) {
        // All four corners share one point, so the quad has no area. It must still be overwritten,
        // as the slot may hold the corners of an earlier step.
        for (stage::V3fC4bT2f* v : {&q.tl, &q.bl, &q.tr, &q.br}) {
            v->x = v->y = -100.f;
            v->z = 0.f;
            v->color = stage::Color4B{0, 0, 0, 0};
        }
        if (c.sprite == nullptr || p.color.a < kMinOpacity) {
            return;
        }
    }
    // A corner q is drawn at placement(pos + rotation(scale(q − pos))): one linear map L
    // (placement's linear part × rotation × scale) applied to the corner's offset from pos.
    const AffineTransform place = placement(p, c);
    float co = 1.f;
    float si = 0.f;
    // Unrotated particles skip the sine and cosine.
    if (p.rotation != 0.f) {
        const float radians = -p.rotation * 0.017453292f;
        co = std::cos(radians);
        si = std::sin(radians);
    }
    const float ra = co * c.scale.x, rb = si * c.scale.x;
    const float rc = -si * c.scale.y, rd = co * c.scale.y;
    const float la = place.a * ra + place.c * rb, lb = place.b * ra + place.d * rb;
    const float lc = place.a * rc + place.c * rd, ld = place.b * rc + place.d * rd;
    // The map already contains the scale. Without correctScale the size is multiplied by it as
    // well, so a width of 10 at scale 2 is drawn 40 wide; with it, 20.
    const float w = correctScale ? c.size.x : c.size.x * c.scale.x;
    const float h = correctScale ? c.size.y : c.size.y * c.scale.y;
    // The quad's centre relative to pos (the anchor point moves it).
    const float ox = w / 2.f - w * particleAnchorPoint.x;
    const float oy = h * particleAnchorPoint.y - h / 2.f;
    const Point at = place.apply(pos);
    const Point o(at.x + la * ox + lc * oy, at.y + lb * ox + ld * oy);
    const Point halfW(la * w / 2.f, lb * w / 2.f);
    const Point halfH(lc * h / 2.f, ld * h / 2.f);
    const Point bl(o.x - halfW.x - halfH.x, o.y - halfW.y - halfH.y);
    const Point br(o.x + halfW.x - halfH.x, o.y + halfW.y - halfH.y);
    const Point tl(o.x - halfW.x + halfH.x, o.y - halfW.y + halfH.y);
    const Point tr(o.x + halfW.x + halfH.x, o.y + halfW.y + halfH.y);
    const float minX = std::min({bl.x, br.x, tl.x, tr.x});
    const float maxX = std::max({bl.x, br.x, tl.x, tr.x});
    // The first visible particle sets the span; starting from 0 instead would always include the
    // node's origin.
    if (span.empty) {
        span = CullSpan{minX, maxX, false};
    } else {
        span.lo = std::min(span.lo, minX);
        span.hi = std::max(span.hi, maxX);
    }
    if (c.sprite != nullptr) {
        placeSprite(p, c, bl, tl, tr);
        return;
    }
    const float a = p.color.a;
    // With opacityModifyRGB the colours are multiplied by the particle's alpha: red 1 at alpha 0.5
    // becomes 127.
    const float mod = opacityModifyRGB ? a : 1.f;
    // The limits come before the cast, because converting a float outside the byte's range is
    // undefined.
    const auto byte = [](float v) {
        return v <= 0.f ? uint8_t(0) : v >= 255.f ? uint8_t(255) : uint8_t(v);
    };
    const stage::Color4B rgba{byte(mod * p.color.r * color.r * 255.f),
                              byte(mod * p.color.g * color.g * 255.f),
                              byte(mod * p.color.b * color.b * 255.f), byte(opacity * a * 255.f)};
    const auto set = [&](stage::V3fC4bT2f& v, const Point& at) {
        v.x = at.x;
        v.y = at.y;
        v.z = 0.f;
        v.color = rgba;
    };
    set(q.tl, tl);
    set(q.bl, bl);
    set(q.tr, tr);
    set(q.br, br);
}

void ParticleEmitter::Emitter::update(float dt) {
    float step;
    // Until time has been counted, the step is one nominal frame instead of dt, so a long load
    // before the first update does not matter. The parent's own rate, when positive, takes
    // precedence.
    if (elapsed == 0.f && startWaitRemaining == startWait) {
        float fps = AnimationBuilder::getFPS();
        if (owner != nullptr && owner->getParent() != nullptr &&
            owner->getParent()->particleFrameRate() > 0.f) {
            fps = owner->getParent()->particleFrameRate();
        }
        step = 1.f / fps;
    } else {
        // Caps the step after a stall: an updateRatio of 1 and a minimum of 20 frames a second
        // allow at most 0.05 s.
        step = std::min(dt, updateRatio / AnimationBuilder::getMinFPS());
    }
    const bool suspended = state & kSuspended;
    if (active && emissionRate != 0.f) {
        if (!suspended) {
            startWaitRemaining -= step;
        }
        // During the start wait nothing below runs, not even for particles that already exist.
        if (startWaitRemaining > 0.f) {
            return;
        }
        if (!suspended) {
            // A full emitter collects no emission time, so a freed slot is not followed by a
            // burst.
            if (!isFull()) {
                emitCounter += step;
                const float rate = 1.f / emissionRate;
                // At 20 particles a second the interval is 0.05, so a counter of 0.12 emits two
                // and carries 0.02 over to the next update.
                while (!isFull() && emitCounter > rate) {
                    const unsigned before = particleCount_;
                    addParticle();
                    emitCounter -= rate;
                    // No slot could be added, so further tries in this update would fail too.
                    if (particleCount_ == before) {
                        break;
                    }
                }
            }
            elapsed += step;
            // A duration of -1 means that emission never ends by time.
            if (duration != -1.f && duration < elapsed) {
                stopSystem();
            }
        }
    }
    particleIndex_ = 0;
    // Emission and its timers have already run, but the particles of an invisible emitter neither
    // move nor age.
    if (!isVisible()) {
        return;
    }

    if (positionType == kFree) {
        currentPosition_ = convertToWorldSpace(Point());
        float sx = 1.f;
        float sy = 1.f;
        // The signs of all ancestors' scales are multiplied, so two mirrored parents cancel out. A
        // scale of 0 counts as positive.
        for (const stage::Node* n = parent(); n != nullptr; n = n->parent()) {
            sx *= n->scaleX();
            sy *= n->scaleY();
        }
        sign_ = Point(sx >= 0.f ? 1.f : -1.f, sy >= 0.f ? -1.f : 1.f);
    } else {
        if (positionType == kRelative) {
            currentPosition_ = position();
        }
        sign_ = Point(1.f, 1.f);
    }
    if (!attractorName.empty() && attractor_ == nullptr) {
        lookUpAttractor();
    }
    stage::Color3F color = stage::Color3F::white();
    float opacity = 1.f;
    // Only ancestors contribute; the emitter's own colour and alpha are not part of this product.
    for (const stage::Node* n = parent(); n != nullptr; n = n->parent()) {
        if (inheritColor) {
            color = color * n->color();
        }
        if (inheritOpacity) {
            opacity *= n->alpha();
        }
    }
    // Both matrices are taken once, before the loop, because attract() and placement() read them
    // for every particle.
    nodeToWorld_ = nodeToWorldTransform();
    worldToNode_ = nodeToWorld_.invert();
    setHidden(opacity < kMinOpacity);
    cullRect_ = stage::Rect();
    CullSpan span;

    unsigned i = 0;
    while (i < particleCount_) {
        ParticleRecord& p = pool_[i];
        ParticleParameter& c = custom_[i];
        p.timeToLive -= step;
        // Written as a negation so that a NaN lifetime also ends the particle. The index stays
        // put, because killParticle() has moved a particle not yet stepped into this slot.
        if (!(p.timeToLive > 0.f)) {
            killParticle(i);
            continue;
        }
        const Point old = p.position;
        updatePosition(p, step);
        const float age = 1.f - p.timeToLive / c.life;
        updateTracks(p, c, age, step);
        if (oscScaleEnabled && c.oscScaleX.isValid()) {
            // Takes last step's oscillation out, so the keys below and the new offset build on the
            // plain scale.
            c.scale = c.oscScaleBase;
        }
        if (flags & kScaleKeys) {
            // The vertical track uses a copy of the shared cursor and the horizontal one then
            // moves the real cursor, so both see the same key.
            uint8_t cursorY = c.scaleIndex;
            detail::advanceTrack(scaleKeys, cursorY, age, c.life, &ScaleKey::scaleY, kNoScaleVar,
                                 c.scale.y, c.scaleRate.y);
            detail::advanceTrack(scaleKeys, c.scaleIndex, age, c.life, &ScaleKey::scaleX,
                                 kNoScaleVar, c.scale.x, c.scaleRate.x);
            c.scale = Point(c.scale.x + step * c.scaleRate.x, c.scale.y + step * c.scaleRate.y);
        }
        if (state & kOscillation) {
            updateOscillation(p, c, step);
        }
        // A negative scale would mirror the particle, so shrinking stops at 0.
        c.scale = Point(std::max(0.f, c.scale.x), std::max(0.f, c.scale.y));
        if (!c.captured) {
            p.rotation += step * p.deltaRotation;
        }
        Point drawn = p.position;
        if (positionType != kGrouped) {
            drawn = Point(p.position.x - (currentPosition_.x - p.startPosition.x) * sign_.x,
                          p.position.y - (currentPosition_.y - p.startPosition.y) * sign_.y);
        }
        if (attractor_ != nullptr &&
            attractor_->currentFrame() >= float(attractor_->startFrame())) {
            attract(p, c, drawn, step);
        }
        if ((flags & kAlignToVelocity) && !c.captured) {
            const float dx = drawn.x - old.x;
            const float dy = drawn.y - old.y;
            // Moves this short give no reliable direction, so the previous angle is kept.
            if (std::sqrt(dx * dx + dy * dy) > 0.001f) {
                // The angle is measured from straight up, clockwise. A move to the right gives 90,
                // less 90 is 0, so with no offset the image is expected to point right.
                const float a = std::atan2(dx, dy);
                p.rotation =
                    alignAngleOffset + (std::fabs(a) < 1.1920929e-7f ? 0.f : a) * 57.29578f - 90.f;
            }
        }
        updateQuad(p, c, drawn, color, opacity, span);
        if (c.streak != nullptr) {
            c.streak->setScale(c.scale.x);
            // The streak trails the particle where its quad is drawn (node space).
            c.streak->setPosition(placement(p, c).apply(drawn));
            c.streak->setAlpha(p.color.a);
            c.streak->update(step);
        }
        ++particleIndex_;
        ++i;
    }
    // Only x and width are filled in, as draw() tests the horizontal direction alone. With no
    // visible particle the rectangle stays empty.
    if (!span.empty) {
        cullRect_.origin.x = span.lo;
        cullRect_.size.width = span.hi - span.lo;
    }
    // Comes after the loop, when all living particles have their quads for this step.
    postStep();
}

void ParticleEmitter::Emitter::draw() {
    if (texture_ == nullptr) {
        return;
    }
    // The span is in node space and has to be carried to the window's space before it is compared
    // with the design width.
    const stage::Rect world = drawnTransform().apply(cullRect_);
    const float windowWidth = stage::Renderer::shared().designSize().width;
    if (world.maxX() < 0.f || world.minX() > windowWidth) {
        return;
    }
    ParticleSystemQuad::draw();
}

}  // namespace GL2
