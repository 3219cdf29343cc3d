/*
 * Translates an effect's settings into the fields of its Emitter, the engine node that simulates
 * and draws the particles. Ranges given as min and max are mostly stored as a midpoint and
 * half-width, the form in which initParticle() draws random values. Setters taking a time append
 * keys to per-track lists, and flag bits tell the Emitter which tracks apply. The object also
 * holds one texture reference per entry of textures_, while the Emitter and its keys hold bare
 * pointers to the same textures. Configuration comes first; play() then schedules the updates, and
 * stop() ends emission.
 */
#include "particles/particle_emitter.h"

#include <algorithm>
#include <cmath>

#include "engine/texture.h"
#include "particles/emitter.h"
#include "particles/particle_attractor.h"
#include "platform/log.h"
#include "render/texture_cache.h"
#include "sprite_animation/sa_sprite.h"

namespace GL2 {

using stage::Point;

namespace {
// NodeBase needs its engine node at construction, so the Emitter is created inside the base
// initializer. At that moment the owner is not yet constructed; its address may be stored but its
// members must not be used.
ParticleEmitter::Emitter* makeEmitter(ParticleEmitter* owner) {
    return new ParticleEmitter::Emitter(owner);
}

// A min..max setting as the emitter keeps it: the midpoint and the half-width either side.
void setMidAndVariance(float& mid, float& variance, float min, float max) {
    // For min 1 and max 3 this gives mid 2 and variance 1. Swapped bounds give a negative
    // variance, which covers the same span because the random factor is symmetric about 0.
    mid = (min + max) / 2.f;
    variance = (max - min) / 2.f;
}

// Packs one oscillation axis. A range that is not random is collapsed onto its low end: with
// fromLow 2, fromHigh 8 and randomRange false, both from values become 2. The high arguments are
// then ignored, so callers may pass anything there.
RandomSineEasingParams easingParams(float fromLow, float fromHigh, float toLow, float toHigh,
                                    float freqLow, float freqHigh, bool randomRange,
                                    bool randomFreq) {
    RandomSineEasingParams p;
    p.fromLow = fromLow;
    p.toLow = toLow;
    p.fromHigh = randomRange ? fromHigh : fromLow;
    p.toHigh = randomRange ? toHigh : toLow;
    p.freqLow = freqLow;
    p.freqHigh = randomFreq ? freqHigh : freqLow;
    p.randomRange = randomRange;
    p.randomFreq = randomFreq;
    return p;
}
}  // namespace

// The cast recovers the Emitter that makeEmitter() handed to the base, so emitter_ and engineNode
// are the same object. It must be initialised after NodeBase, which the language guarantees for a
// base class.
ParticleEmitter::ParticleEmitter(unsigned capacity)
    : NodeBase(*makeEmitter(this)), emitter_(static_cast<Emitter*>(&engineNode)) {
    emitter_->initWithTotalParticles(capacity, false);
    emitter_->setScaleY(-1.f);
}

ParticleEmitter::~ParticleEmitter() {
    // preview_ is owned outright and may be null, which delete accepts.
    delete preview_;
    // Teardown runs from the outside in: no more updates, then the attractor forgets this emitter,
    // then the node leaves the scene. The attractor is told before setAttractor(nullptr), since
    // its pointer is read from the Emitter.
    emitter_->unscheduleUpdate();
    if (emitter_->attractor() != nullptr) {
        emitter_->attractor()->removeSourceEmitter(this);
        emitter_->setAttractor(nullptr);
    }
    if (emitter_->parent() != nullptr) {
        emitter_->removeFromParent(true);
    }
    // The engine node is reference counted and can outlive this object if something else still
    // holds it. Clearing owner first keeps it from reaching back into a destroyed ParticleEmitter.
    emitter_->owner = nullptr;
    emitter_->release();
    // Textures go last because the particle system uses its texture without retaining it. A
    // texture used by several keys appears several times here and is released once per entry.
    for (stage::Texture* texture : textures_) {
        TextureCache::releaseTexture(texture);
    }
}

// Takes the size before the new key is added: at 254 the 255th key still fits, at 255 the key is
// refused. Each key list is checked on its own, and `what` only names the calling setter in the
// log.
bool ParticleEmitter::roomForKey(size_t count, const char* what) const {
    if (count < kMaxKeys) {
        return true;
    }
    platform::logWrite(platform::LogPriority::Error, "mox",
                       "particles::ParticleEmitter::%s(): more than %zu keys in \"%s\", the "
                       "rest is ignored",
                       what, kMaxKeys, name_.c_str());
    return false;
}

// posVar is the base system's own position variance, so half extents of (50, 20) scatter particles
// up to 50 to each side and 20 up and down around sourcePosition.
void ParticleEmitter::setPositionBoxRange(const Point& halfExtents) {
    emitter_->positionMode = Emitter::kBox;
    emitter_->posVar = halfExtents;
}
// Returns posVar whatever the mode; the line and circle setters leave it as it was.
Point ParticleEmitter::getPositionBoxRange() const {
    return emitter_->posVar;
}
// rangeA and rangeB are shared between shapes: length and thickness for a line, inner and outer
// radius for a circle. They mean something only together with positionMode, so each setter writes
// all three.
void ParticleEmitter::setPositionLineRange(float length, float thickness, float angleDegrees) {
    emitter_->positionMode = Emitter::kLine;
    emitter_->rangeA = length;
    emitter_->rangeB = thickness;
    emitter_->lineAngle = angleDegrees;
}
void ParticleEmitter::setPositionCircleRange(float inner, float outer) {
    emitter_->positionMode = Emitter::kCircle;
    emitter_->rangeA = inner;
    emitter_->rangeB = outer;
}
uint8_t ParticleEmitter::getPositionMode() const {
    return emitter_->positionMode;
}
// The type matters when a particle is born: initParticle() records the node's position for
// kRelative and records nothing for kGrouped. Changing it does not rewrite particles already
// alive.
void ParticleEmitter::setFollowMode(bool follow) {
    emitter_->positionType = follow ? ParticleSystem::kRelative : ParticleSystem::kGrouped;
}
void ParticleEmitter::setParticleLifeTime(float min, float max) {
    setMidAndVariance(emitter_->life, emitter_->lifeVar, min, max);
}
void ParticleEmitter::setAngle(float angle, float variance) {
    emitter_->angle = angle;
    emitter_->angleVar = variance;
}
// Sets the configured delay and the running countdown together, so a call during the wait starts
// the wait over.
void ParticleEmitter::setStartWait(float seconds) {
    emitter_->startWait = emitter_->startWaitRemaining = seconds;
}
// Zero, negative and NaN all become exactly −1, the endless marker that play() compares against.
void ParticleEmitter::setEmitterTime(float seconds) {
    emitter_->duration = seconds > 0.f ? seconds : -1.f;
}
void ParticleEmitter::setParticleRate(float perSecond) {
    // A negative or non-numeric rate would emit without limit: it is taken as no emission.
    emitter_->emissionRate = perSecond > 0.f && std::isfinite(perSecond) ? perSecond : 0.f;
}
// The count stays a double until clampCapacity() has limited it, so an out-of-range value is never
// converted to an integer first.
void ParticleEmitter::setParticleTotalSize(double count) {
    emitter_->setTotalParticles(ParticleSystem::clampCapacity(count));
}
void ParticleEmitter::setSpeed(float min, float max) {
    setMidAndVariance(emitter_->speed, emitter_->speedVar, min, max);
}
void ParticleEmitter::setSizeAspectRatio(bool keep) {
    keep ? emitter_->flags |= Emitter::kKeepAspect : emitter_->flags &= ~Emitter::kKeepAspect;
}
void ParticleEmitter::setRotationAlignToVelocity(bool align, float offset) {
    align ? emitter_->flags |= Emitter::kAlignToVelocity
          : emitter_->flags &= ~Emitter::kAlignToVelocity;
    emitter_->alignAngleOffset = offset;
}
void ParticleEmitter::setRandomAngle(float min, float max) {
    setMidAndVariance(emitter_->startSpin, emitter_->startSpinVar, min, max);
}
// Unlike the other ranges, this one is kept as plain min and max.
void ParticleEmitter::setAngleSpinSpeed(float min, float max) {
    emitter_->spinMin = min;
    emitter_->spinMax = max;
}
// Red of 0.2 and 0.6 is stored as 0.4 ± 0.2. Channels are drawn independently at birth, so a
// particle can get a mix that lies off the straight line between the two colours. Dropping
// kColorKeys makes this constant range apply instead of the keyframes.
void ParticleEmitter::setRandomColor(const Color& first, const Color& second) {
    Emitter& e = *emitter_;
    e.startColor.r = (first.red + second.red) / 2.f;
    e.startColor.g = (first.green + second.green) / 2.f;
    e.startColor.b = (first.blue + second.blue) / 2.f;
    e.startColorVar.r = (second.red - first.red) / 2.f;
    e.startColorVar.g = (second.green - first.green) / 2.f;
    e.startColorVar.b = (second.blue - first.blue) / 2.f;
    e.startColorVar.a = e.endColor.a - e.startColor.a;
    e.flags &= ~Emitter::kColorKeys;
}
void ParticleEmitter::setColorAlpha(float alpha) {
    emitter_->flags &= ~Emitter::kAlphaKeys;
    emitter_->setColorAlpha(alpha, alpha);
}
void ParticleEmitter::setRandomSize(const Point& min, const Point& max) {
    emitter_->randomSizeMin = min;
    emitter_->randomSizeMax = max;
    // −1 is the marker for which initParticle() leaves deltaSize at 0, so the size does not drift
    // towards an end size.
    emitter_->endSize = -1.f;
    emitter_->flags &= ~Emitter::kSizeKeys;
}
void ParticleEmitter::setParticleScale(const Point& scale) {
    emitter_->baseScale = scale;
}
// The key holds the time, then the midpoints of width and height, then their half-widths. For min
// (10, 20) and max (30, 40) it is {time, 20, 30, 10, 10}. Like the other tracks, keys are appended
// in call order and are not sorted by time here.
void ParticleEmitter::setRandomSize(float time, const Point& min, const Point& max) {
    if (!roomForKey(emitter_->sizeKeys.size(), "setRandomSize")) {
        return;
    }
    emitter_->sizeKeys.push_back({time, (min.x + max.x) / 2.f, (min.y + max.y) / 2.f,
                                  (max.x - min.x) / 2.f, (max.y - min.y) / 2.f});
    emitter_->flags |= Emitter::kSizeKeys;
}
void ParticleEmitter::setParticleScale(float time, const Point& scale) {
    if (!roomForKey(emitter_->scaleKeys.size(), "setParticleScale")) {
        return;
    }
    emitter_->scaleKeys.push_back({time, scale.x, scale.y});
    emitter_->flags |= Emitter::kScaleKeys;
}
// Same layout as the size keys, with three channels: midpoints first, then half-widths. Alpha is
// not taken from the colours; it has its own track.
void ParticleEmitter::setRandomColor(float time, const Color& first, const Color& second) {
    if (!roomForKey(emitter_->colorKeys.size(), "setRandomColor")) {
        return;
    }
    emitter_->colorKeys.push_back(
        {time, (first.red + second.red) / 2.f, (first.green + second.green) / 2.f,
         (first.blue + second.blue) / 2.f, (second.red - first.red) / 2.f,
         (second.green - first.green) / 2.f, (second.blue - first.blue) / 2.f});
    emitter_->flags |= Emitter::kColorKeys;
}
void ParticleEmitter::setColorAlpha(float time, float alpha) {
    if (!roomForKey(emitter_->alphaKeys.size(), "setColorAlpha")) {
        return;
    }
    emitter_->alphaKeys.push_back({time, alpha, 0.f});
    emitter_->flags |= Emitter::kAlphaKeys;
}

// Null means there was nothing to load or loading failed. A non-null result carries one reference
// that the caller must either store in textures_ or give back with releaseTexture().
stage::Texture* ParticleEmitter::loadTexture(const char* file) {
    if (file == nullptr || *file == '\0') {
        return nullptr;
    }
    return TextureCache::getTexture(file, true);
}

// Converts fractions of the texture to pixels: an origin x of 0.5 on a texture 256 pixels wide
// becomes 128.
stage::Rect ParticleEmitter::pixelRect(stage::Texture* texture, const stage::Rect& f) const {
    const float w = float(texture->pixelWidth());
    const float h = float(texture->pixelHeight());
    return stage::Rect(f.origin.x * w, f.origin.y * h, f.size.width * w, f.size.height * h);
}

// Replaces the whole texture list, timed and random frames included, by a single image. The new
// texture is loaded before the old ones are released, so a failed load changes nothing and
// reloading the same file does not drop its last reference.
void ParticleEmitter::setTexture(const char* file, const stage::Rect& rect, bool rotated) {
    stage::Texture* texture = loadTexture(file);
    if (texture == nullptr) {
        return;
    }
    for (stage::Texture* old : textures_) {
        TextureCache::releaseTexture(old);
    }
    textures_.clear();
    // The keys point at the textures just released, so they must be emptied along with the list.
    emitter_->textureKeys.clear();
    emitter_->baseRect = pixelRect(texture, rect);
    emitter_->setTextureWithRect(texture, emitter_->baseRect, rotated);
    textures_.push_back(texture);
    emitter_->flags &= ~Emitter::kTextureSequence;
}

// Shared by timed and random frames. The callers set their flag only when this returns true, so a
// refused key or a missing file does not switch the Emitter to an empty list.
bool ParticleEmitter::addTextureKey(float time, const char* file, const stage::Rect& rect,
                                    bool rotated, const char* what) {
    // Checked before loading, so a refused key takes no texture reference that would need
    // releasing.
    if (!roomForKey(emitter_->textureKeys.size(), what)) {
        return false;
    }
    stage::Texture* texture = loadTexture(file);
    if (texture == nullptr) {
        return false;
    }
    const stage::Rect pixels = pixelRect(texture, rect);
    // The first texture also becomes the base image and fixes baseRect. If setTexture() without a
    // time ran earlier, that image stays the base and the key is only added.
    if (textures_.empty()) {
        emitter_->baseRect = pixels;
        emitter_->setTextureWithRect(texture, pixels, rotated);
    }
    emitter_->textureKeys.push_back({time, texture, pixels});
    textures_.push_back(texture);
    return true;
}

void ParticleEmitter::setTexture(float time, const char* file, const stage::Rect& rect,
                                 bool rotated) {
    if (addTextureKey(time, file, rect, rotated, "setTexture")) {
        emitter_->flags |= Emitter::kTextureSequence;
    }
}

// Random frames use the same textureKeys list as timed ones and share its limit. They carry −1 in
// place of a normalised age.
void ParticleEmitter::setTextureRandom(const char* file, const stage::Rect& rect, bool rotated) {
    if (addTextureKey(-1.f, file, rect, rotated, "setTextureRandom")) {
        emitter_->flags |= Emitter::kRandomFrame;
    }
}

// Puts one image in place of all current textures while keeping the keys with their times and
// pixel rects. The rects are not rescaled, so they still refer to pixel positions measured on the
// old textures.
void ParticleEmitter::replaceTextures(const char* file) {
    stage::Texture* texture = loadTexture(file);
    if (texture == nullptr) {
        return;
    }
    const size_t n = textures_.size();
    // With nothing to replace, the reference from loadTexture() has no entry to belong to and is
    // returned.
    if (n == 0) {
        TextureCache::releaseTexture(texture);
        return;
    }
    // Every entry of textures_ must own a reference. Loading gave one, so three entries need two
    // more; the old ones are released only after that, in case the new texture is among them.
    for (size_t i = 1; i < n; ++i) {
        texture->retain();
    }
    for (stage::Texture* old : textures_) {
        TextureCache::releaseTexture(old);
    }
    std::fill(textures_.begin(), textures_.end(), texture);
    auto& keys = emitter_->textureKeys;
    // textures_ can be one longer than the keys when a base image was set before them. Since all
    // entries are now the same texture, the offset does not matter.
    for (size_t i = 0; i < keys.size() && i < n; ++i) {
        keys[i].texture = texture;
    }
    const stage::Rect whole(0.f, 0.f, float(texture->pixelWidth()), float(texture->pixelHeight()));
    emitter_->setTextureWithRect(texture, keys.empty() ? whole : keys.front().rect, false);
}

// Null names are stored as empty strings. With an empty file only the stored names and blend
// change; otherwise a preview sprite is built to measure the action, and that size becomes
// baseRect.
void ParticleEmitter::setSprite(const char* file, const char* action, BlendMode blend) {
    emitter_->spriteFile = file != nullptr ? file : "";
    emitter_->spriteAction = action != nullptr ? action : "";
    emitter_->spriteBlend = blend.raw();
    if (emitter_->spriteFile.empty()) {
        return;
    }
    delete preview_;
    preview_ = new AnimationBuilder::SpriteAnimation::SASprite();
    preview_->setSpriteAnimeFile(emitter_->spriteFile.c_str());
    preview_->setAction(emitter_->spriteAction.c_str());
    const stage::Size size = preview_->getOriginalBoundingSizeOfAction();
    emitter_->baseRect = stage::Rect(0.f, 0.f, size.width, size.height);
}

void ParticleEmitter::setBlendMode(int mode) {
    emitter_->setBlendMode(mode);
}
void ParticleEmitter::setRadialAccel(float value) {
    emitter_->radialAccel = value;
}
void ParticleEmitter::setTangentialAccel(float value) {
    emitter_->tangentialAccel = value;
}
void ParticleEmitter::setForce(const Point& gravity) {
    emitter_->gravity = gravity;
}
// NaN and infinity become 0, since a non-finite drag would spread into the particle motion.
void ParticleEmitter::setDragCoeff(float value) {
    emitter_->dragCoeff = std::isfinite(value) ? value : 0.f;
}
void ParticleEmitter::setParticleAnchorPoint(const Point& anchor) {
    emitter_->particleAnchorPoint = anchor;
}
void ParticleEmitter::setOscillationEnabled(bool enabled) {
    enabled ? emitter_->state |= Emitter::kOscillation : emitter_->state &= ~Emitter::kOscillation;
}
bool ParticleEmitter::isOscillationEnabled() const {
    return emitter_->state & Emitter::kOscillation;
}

// In each pair, first belongs to the X axis and second to Y, and a point's x and y are the low and
// high end of a range. With from.first = (−5, 5), X starts between −5 and 5. Frequencies are laid
// out the other way: low.x and high.x are the two ends for X.
void ParticleEmitter::setOscillationPosition(const PointPair& from, const PointPair& to,
                                             const Point& low, const Point& high,
                                             const BoolPair& rangeRandom,
                                             const BoolPair& frequencyRandom, bool enabled) {
    emitter_->oscPosX = easingParams(from.first.x, from.first.y, to.first.x, to.first.y, low.x,
                                     high.x, rangeRandom.first, frequencyRandom.first);
    emitter_->oscPosY = easingParams(from.second.x, from.second.y, to.second.x, to.second.y, low.y,
                                     high.y, rangeRandom.second, frequencyRandom.second);
    emitter_->oscPosEnabled = enabled;
}

void ParticleEmitter::setOscillationScale(const PointPair& from, const PointPair& to,
                                          const Point& low, const Point& high,
                                          const BoolPair& rangeRandom,
                                          const BoolPair& frequencyRandom, bool enabled) {
    emitter_->oscScaleX = easingParams(from.first.x, from.first.y, to.first.x, to.first.y, low.x,
                                       high.x, rangeRandom.first, frequencyRandom.first);
    emitter_->oscScaleY = easingParams(from.second.x, from.second.y, to.second.x, to.second.y,
                                       low.y, high.y, rangeRandom.second, frequencyRandom.second);
    emitter_->oscScaleEnabled = enabled;
}

void ParticleEmitter::setOscillationRotation(const Point& from, const Point& to, float low,
                                             float high, bool rangeRandom, bool frequencyRandom,
                                             bool enabled) {
    emitter_->oscRotation =
        easingParams(from.x, from.y, to.x, to.y, low, high, rangeRandom, frequencyRandom);
    emitter_->oscRotationEnabled = enabled;
}

// Works once; later calls are ignored even with other properties. The copied property holds a
// plain texture pointer, hence the extra retain.
void ParticleEmitter::initMotionStreak(const MotionStreakProperty& property) {
    Emitter& e = *emitter_;
    if (e.streakProperty) {
        return;
    }
    e.streakProperty = std::make_unique<MotionStreakProperty>(property);
    if (property.texture != nullptr) {
        property.texture->retain();
    }
    stage::Node* container = new stage::Node();
    container->setPosition(Point(0.f, 0.f));
    // Anchor and content size are copied at this moment. setParticleAnchorPoint() itself does not
    // update the container, so the anchor should be set before.
    container->setAnchorPoint(e.particleAnchorPoint);
    container->setContentSize(e.contentSize());
    e.addChild(container, -1);
    e.setStreakContainer(container);
}

// Asking again for the attractor already attached keeps the link. Any other name, or null or
// empty, detaches the current one and stores the new name for a later lookup.
void ParticleEmitter::setAttractorName(const char* name) {
    Emitter& e = *emitter_;
    const std::string wanted = name != nullptr ? name : "";
    if (e.attractor() != nullptr && e.attachedAttractorName == wanted && !wanted.empty()) {
        return;
    }
    if (e.attractor() != nullptr) {
        e.setAttractor(nullptr);
    }
    e.attractorName = wanted;
}

// Tells whether emission is on, not whether anything is visible: after stop() it is false while
// the remaining particles live out their time.
bool ParticleEmitter::isActive() const {
    return emitter_->active;
}

// An endless effect that is still emitting continues without a break. In all other cases
// resetSystem() makes the living particles expire in the next update. The last call goes to the
// engine node's resume(), not to the one below.
void ParticleEmitter::play() {
    Emitter& e = *emitter_;
    if (!(e.duration == -1.f && e.active)) {
        e.resetSystem();
    }
    e.scheduleUpdate(1);
    e.resume();
}

void ParticleEmitter::stop() {
    emitter_->stopSystem();
}
// Only sets a state bit; the node stays scheduled and the particles stay in the pool, so resume()
// has just the bit to clear.
void ParticleEmitter::suspend() {
    emitter_->state |= Emitter::kSuspended;
}
void ParticleEmitter::resume() {
    emitter_->state &= ~Emitter::kSuspended;
}
void ParticleEmitter::setUpdateRatio(float ratio) {
    emitter_->updateRatio = ratio;
}
void ParticleEmitter::correctScale(bool on) {
    emitter_->correctScale = on;
}

}  // namespace GL2
