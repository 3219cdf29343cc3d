/*
 * Keeps the particle pool and the rules for creating, ending and restarting particles. After
 * initWithTotalParticles() has sized the pool, initParticle() turns the emission parameters into
 * one record with random variation. stopSystem() and resetSystem() change only counters, flags and
 * remaining lives, so their effect shows when a derived update() next runs. Texture and blend are
 * linked: setting a texture also adapts the normal blend to its alpha format.
 */
#include "particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/texture.h"
#include "particles/random.h"

namespace GL2 {

namespace {
float vary(float value, float var) {
    return value + var * ParticleRandom::signedUnit();
}
float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}
}  // namespace

unsigned ParticleSystem::clampCapacity(double count) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 0. The
    // limits are tested before the cast because converting an out-of-range double is undefined:
    // 12.9 gives 12, 20000 gives 16384.
    if (!(count > 0.0)) {
        return 0;
    }
    if (count >= double(kMaxParticles)) {
        return kMaxParticles;
    }
    return unsigned(count);
}

ParticleSystem::ParticleSystem() = default;
ParticleSystem::~ParticleSystem() = default;

bool ParticleSystem::initWithTotalParticles(unsigned n, bool scheduleUpdate) {
    n = clampCapacity(double(n));
    totalParticles_ = allocated_ = n;
    // Replaces every record and may move the storage, so pointers obtained earlier from
    // particles() are no longer valid.
    pool_.assign(n, ParticleRecord{});
    particleCount_ = 0;
    blendFunc_ = stage::BlendFunc::alphaPremultiplied();
    positionType = kFree;
    active = true;
    if (scheduleUpdate) {
        // The bool parameter hides the method of the same name, so this-> is required.
        this->scheduleUpdate(1);
    }
    return true;
}

void ParticleSystem::update(float) {}

void ParticleSystem::initParticle(ParticleRecord& p) {
    p.timeToLive = std::max(0.f, vary(life, lifeVar));
    p.position = stage::Point(vary(sourcePosition.x, posVar.x), vary(sourcePosition.y, posVar.y));
    p.color = {
        clamp01(vary(startColor.r, startColorVar.r)), clamp01(vary(startColor.g, startColorVar.g)),
        clamp01(vary(startColor.b, startColorVar.b)), clamp01(vary(startColor.a, startColorVar.a))};
    p.deltaColor = {};
    // A life of 0 would make every rate below non-finite; such a particle dies in the next
    // update before it is drawn, so its rates are left at 0.
    const float invLife = p.timeToLive > 0.f ? 1.f / p.timeToLive : 0.f;
    p.size = std::max(0.f, vary(startSize, startSizeVar));
    // Rates are per second: growing from 10 to 30 over a life of 2 gives 10. An endSize of −1
    // means the size stays constant.
    p.deltaSize =
        endSize != -1.f ? (std::max(0.f, vary(endSize, endSizeVar)) - p.size) * invLife : 0.f;
    p.rotation = vary(startSpin, startSpinVar);
    p.deltaRotation = (vary(endSpin, endSpinVar) - p.rotation) * invLife;
    // Free particles remember the node's origin in world space, relative ones its position in the
    // parent. Grouped particles leave startPosition untouched.
    if (positionType == kFree) {
        p.startPosition = convertToWorldSpace(stage::Point(0.f, 0.f));
    } else if (positionType == kRelative) {
        p.startPosition = position();
    }
    // Converts degrees to radians. A negative speed sends the particle the opposite way.
    const float a = vary(angle, angleVar) * 0.017453292f;
    const float s = vary(speed, speedVar);
    p.direction = stage::Point(std::cos(a) * s, std::sin(a) * s);
    p.radialAccel = vary(radialAccel, radialAccelVar);
    p.tangentialAccel = vary(tangentialAccel, tangentialAccelVar);
    // Replaces the random rotation by the heading: a direction straight along +y has an angle of
    // 90 and gives −90.
    if (rotationIsDir) {
        p.rotation = -std::atan2(p.direction.y, p.direction.x) * 57.29578f;
    }
}

void ParticleSystem::stopSystem() {
    active = false;
    elapsed = duration;
    emitCounter = 0.f;
}

// Particles are not removed here; particleCount_ stays until the next update finds their time used
// up.
void ParticleSystem::resetSystem() {
    active = true;
    elapsed = 0.f;
    for (unsigned i = 0; i < particleCount_; ++i) {
        pool_[i].timeToLive = 0.f;
    }
}

void ParticleSystem::setTexture(stage::Texture* texture) {
    texture_ = texture;
    updateBlendFunc();
}

// opacityModifyRGB is set only when a premultiplied texture meets the premultiplied blend, where
// colour must be scaled by opacity. Additive blending is left as it is.
void ParticleSystem::updateBlendFunc() {
    if (texture_ == nullptr) {
        return;
    }
    const bool premultiplied = texture_->hasPremultipliedAlpha();
    opacityModifyRGB = false;
    if (blendFunc_ == stage::BlendFunc::alphaPremultiplied()) {
        if (premultiplied) {
            opacityModifyRGB = true;
        } else {
            blendFunc_ = stage::BlendFunc::alphaNonPremultiplied();
        }
    }
}

void ParticleSystem::setBlendAdditive(bool on) {
    if (on) {
        blendFunc_ = {GL_SRC_ALPHA, GL_ONE};
    } else if (texture_ == nullptr || texture_->hasPremultipliedAlpha()) {
        blendFunc_ = stage::BlendFunc::alphaPremultiplied();
    } else {
        blendFunc_ = stage::BlendFunc::alphaNonPremultiplied();
    }
}

bool ParticleSystem::isBlendAdditive() const {
    return blendFunc_.source == GL_SRC_ALPHA && blendFunc_.destination == GL_ONE;
}

}  // namespace GL2
