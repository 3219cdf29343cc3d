/*
 * Turns the JSON of a particle file into configured emitters and shares parsed files between
 * nodes. The manager finds or parses the document, then the node's constructor walks it: parseFile
 * settles the version, buildNode descends through the groups, and buildEmitter copies one entry's
 * attributes into a new emitter. Version and frame rate are members because buildEmitter converts
 * units by them, so both are set before the first emitter is built. Emitters come out stopped and
 * wait for Play. A node made from a file carries its cache key, and its destructor gives the
 * reference back under that key.
 */
#include "particles/particle_builder.h"

#include <json/reader.h>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "animation/file_cache.h"
#include "animation/json_reader.h"
#include "engine/scheduler.h"
#include "particles/emitter.h"
#include "particles/particle_attractor.h"
#include "platform/log.h"
#include "render/texture_cache.h"
#include "sprite_animation/path.h"
#include "sprite_animation/uv_cache_loader.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::ParticleBuilder {

using stage::Point;

namespace {

// The count is the number of holders. A successful cacheParticleFile call has to be paired with
// one releaseCacheParticleFile call, and the document goes when the count reaches zero.
struct CacheEntry {
    Json::Value document;
    int count = 0;
};
// The map is built on first use. Elements of an unordered_map keep their address when the table
// grows, which lets cacheParticleFile hand out pointers into the entries; such a pointer ends when
// its entry is erased.
std::unordered_map<std::string, CacheEntry>& parsedFiles() {
    static std::unordered_map<std::string, CacheEntry> map;
    return map;
}
// Shared by both CreateParticle overloads and raised before use, so the first node gets 1. A node
// built directly through its constructor keeps -1.
int g_createCounter = 0;

// The float version is widened and compared in double. A version of 0.044 becomes about
// 0.04399999976, so it is not above 0.044 and keeps the older units.
bool above(float version, double limit) {
    return double(version) > limit;
}

Point doubled(const Point& p) {
    return Point(p.x * 2.f, p.y * 2.f);
}

// A channel of B raised to A's where A's is larger.
GL2::Color raised(const GL2::Color& a, GL2::Color b) {
    b.red = std::max(b.red, a.red);
    b.green = std::max(b.green, a.green);
    b.blue = std::max(b.blue, a.blue);
    return b;
}

// A byte from a colour component of 0..255; out-of-range and non-numeric values are cut to
// the low 8 bits of their integer part, defined for every input.
uint8_t colorByte(float v) {
    // Infinity and NaN have no integer part to cut, so they give 255 ahead of the arithmetic.
    if (!std::isfinite(v)) {
        return 255;
    }
    // fmod brings the value within 32 bits and a negative result is wrapped up by 4294967296,
    // which keeps the conversion to an integer in range. 127.9 gives 127, 300 gives 44 (300 -
    // 256), and -1 gives 4294967295, whose low byte is 255.
    const double clamped = std::fmod(std::trunc(double(v)), 4294967296.0);
    const auto whole = int64_t(clamped < 0 ? clamped + 4294967296.0 : clamped);
    return uint8_t(whole & 0xff);
}

// A missing array means opaque white, and a missing component also defaults to 255, so [255, 0]
// gives red 255, green 0, blue 255, alpha 255.
stage::Color4B streakColor(const Json::Value& attrs, const char* key) {
    const Json::Value& array = getArray(attrs, key);
    if (array.isNull()) {
        return stage::Color4B{255, 255, 255, 255};
    }
    return stage::Color4B{
        colorByte(getValueFloat(array, 0, 255.f)), colorByte(getValueFloat(array, 1, 255.f)),
        colorByte(getValueFloat(array, 2, 255.f)), colorByte(getValueFloat(array, 3, 255.f))};
}

struct UvRegion {
    Point uvMin;
    Point uvMax;
    bool rotated = false;
};

// The atlas lookup of an image with a packer id; false when there is no packer id or no atlas.
bool loadPackerData(const char* image, const char* packerId, const Json::Value& projectJson,
                    const Json::Value& emitterJson, UvRegion& out) {
    out = UvRegion{};
    if (image == nullptr || image[0] == '\0' || packerId == nullptr || packerId[0] == '\0') {
        return false;
    }
    // The first character of the image name is dropped and the extension exchanged, so
    // "/fx/smoke.png" looks for the atlas "fx/smoke.json". The name therefore has to begin with a
    // character that can be lost, such as the slash.
    SpriteAnimation::Path<256> path(image + 1);
    path.replaceExtension("json");
    SpriteAnimation::UVLoader* atlas = SpriteAnimation::UVCacheLoader::loadPackerJson(
        path.c_str(), projectJson, emitterJson, false);
    if (atlas == nullptr) {
        // Without an atlas the region covers the whole texture. The motion streak relies on this,
        // since it uses the region without looking at the return value.
        out.uvMax = Point(1.f, 1.f);
        return false;
    }
    TRect<float> uv;
    bool rotated = false;
    if (atlas->getUVRect(packerId, uv, rotated) && uv.width != 0.f) {
        // The atlas gives origin and size, while the region keeps two corners: x 0.25 with width
        // 0.5 becomes 0.25 to 0.75.
        out.uvMin = Point(uv.x, uv.y);
        out.uvMax = Point(uv.x + uv.width, uv.y + uv.height);
        out.rotated = rotated;
    }
    return true;
}

// Goes back from corners to origin and size. The sign is kept, so a region whose maximum lies
// below its minimum yields a negative width or height.
stage::Rect regionRect(const UvRegion& r) {
    return stage::Rect(r.uvMin.x, r.uvMin.y, r.uvMax.x - r.uvMin.x, r.uvMax.y - r.uvMin.y);
}

// The region of a texture object of the file.
UvRegion textureRegion(const Json::Value& texture, const Json::Value& projectJson,
                       const Json::Value& emitterJson, bool directUv) {
    UvRegion region;
    // With directUv set, corners written in the file win over the atlas, but only when both are
    // present. Otherwise the atlas is asked first and the file's corners are the fallback.
    if (directUv && texture.isMember("uvMin") && texture.isMember("uvMax")) {
        region.uvMin = getPoint(texture, "uvMin");
        region.uvMax = getPoint(texture, "uvMax");
        return region;
    }
    if (!loadPackerData(getString(texture, "image", ""), getString(texture, "packerid", nullptr),
                        projectJson, emitterJson, region)) {
        // The failed lookup may have left the whole-texture region behind, so both corners and the
        // rotation flag are written again here.
        region.uvMin = getPoint(texture, "uvMin");
        region.uvMax = getPoint(texture, "uvMax");
        region.rotated = false;
    }
    return region;
}

using Easing2 = GL2::ParticleEmitter::PointPair;

// Reads a two-number array as a point; a missing array or component counts as 0.
Point pairAt(const Json::Value& attrs, const char* key) {
    const Json::Value& a = getArray(attrs, key);
    return Point(getValueFloat(a, 0, 0.f), getValueFloat(a, 1, 0.f));
}

}  // namespace

// ---- Node -----------------------------------------------------------------------------------

ParticleBuilderNode::ParticleBuilderNode(const Json::Value& particleJson,
                                         const Json::Value& projectJson)
    : NodeBase(node_), particleJson_(&particleJson) {
    // Only a pointer to the caller's document is kept, and the parse reads through it, so the
    // document must stay alive and unchanged until the constructor returns.
    parseFile(projectJson);
}

ParticleBuilderNode::ParticleBuilderNode(const char* particleText, const Json::Value& projectJson)
    : NodeBase(node_) {
    Json::Reader reader;
    // The text is parsed into the node's own document, so the caller's buffer is not needed
    // afterwards. The last argument tells the reader not to collect comments. Null or unparsable
    // text still leaves a valid node, just one without emitters.
    if (particleText != nullptr && reader.parse(particleText, ownDocument_, false)) {
        particleJson_ = &ownDocument_;
        parseFile(projectJson);
    } else {
        platform::logWrite(platform::LogPriority::Error, "mox",
                           "particles::ParticleBuilderNode::ParticleBuilderNode(): particle text "
                           "does not parse");
    }
}

// The engine node is detached from its parent before the emitters go, with an extra reference
// because it is a member whose storage must not be freed by a release. The emitters were created
// with new in buildEmitter and are deleted here. The cache reference goes last, and deleteNode is
// false because this object is already being destroyed.
ParticleBuilderNode::~ParticleBuilderNode() {
    node_.stopAllActions();
    if (node_.parent() != nullptr) {
        node_.retain();
        node_.removeFromParent(true);
    }
    for (GL2::ParticleEmitter* emitter : emitters_) {
        delete emitter;
    }
    emitters_.clear();
    ParticleBuilderManager::RemoveData(this, false);
}

// A document that is not an object builds nothing. One without "meta" is accepted and keeps the
// initial version 0.02, whereas a "meta" without "ver" reads as 0 and is refused below.
void ParticleBuilderNode::parseFile(const Json::Value& projectJson) {
    const Json::Value& doc = *particleJson_;
    if (!doc.isObject()) {
        return;
    }
    const Json::Value& meta = getObject(doc, "meta");
    if (!meta.isNull()) {
        version_ = getFloat(meta, "ver", 0.f);
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // versions.
        if (!(version_ > 0.f)) {
            platform::logWrite(platform::LogPriority::Error, "mox",
                               "particles::ParticleBuilderNode::parseFile(): version %g is not "
                               "usable, no emitters built",
                               double(version_));
            return;
        }
    }
    const Json::Value& tree = getArray(doc, "tree");
    // A missing or empty "tree" makes the top-level object itself the one node to build.
    if (tree.isArray() && !tree.empty()) {
        for (const Json::Value& node : tree) {
            buildNode(node, projectJson);
        }
    } else {
        buildNode(doc, projectJson);
    }
}

void ParticleBuilderNode::buildNode(const Json::Value& node, const Json::Value& projectJson) {
    if (!node.isObject()) {
        return;
    }
    // The rate comes from the top level of the document, not from the node, so the repeated reads
    // give the same value. It is set before the type is examined because buildEmitter divides
    // frame counts by it; zero, negative and non-finite rates fall back to the version's default
    // for that reason.
    frameRate_ = getFloat(*particleJson_, "fps", above(version_, 0.044) ? 60.f : 30.f);
    if (!(frameRate_ > 0.f) || !std::isfinite(frameRate_)) {
        frameRate_ = above(version_, 0.044) ? 60.f : 30.f;
    }
    if (std::strcmp(getString(node, "type", "__unknown__"), "emitter") == 0) {
        buildEmitter(node, projectJson);
        return;
    }
    // Each group overwrites the name, so after a depth-first walk the last group visited is the
    // one kept. Emitter entries have returned by now and leave it alone; any "children" they have
    // are not read.
    groupName_ = getString(node, "name", "__unknown__");
    const Json::Value& children = getArray(node, "children");
    if (children.isArray()) {
        for (const Json::Value& child : children) {
            buildNode(child, projectJson);
        }
    }
}

void ParticleBuilderNode::buildEmitter(const Json::Value& node, const Json::Value& projectJson) {
    const Json::Value& a = getObject(node, "attrs");
    // Versions between the limits, such as 0.05, use a factor of 2. A lifetime of 4 then becomes 2
    // and a rate of 10 becomes 20, so rate times lifetime, and with it the steady number of
    // particles, stays at 40.
    const float f = above(version_, 0.044) && double(version_) < 0.055 ? 2.f : 1.f;
    const float fps = frameRate_;

    // Read as a double so that a huge number reaches clampCapacity whole instead of failing or
    // wrapping in an integer conversion. A missing or non-numeric value counts as 0.
    const double capacity =
        a.isMember("emitter_maxParticles") && a["emitter_maxParticles"].isNumeric()
            ? a["emitter_maxParticles"].asDouble()
            : 0.0;
    auto* e = new GL2::ParticleEmitter(GL2::ParticleSystem::clampCapacity(capacity));
    // Both sides are floats here, so a version of exactly 0.04 qualifies.
    e->correctScale(version_ >= 0.04f);
    e->setName(getString(node, "name", "__unknown__"));

    // Throughout this method the fallback "__unknown__" matches none of the compared names. A
    // missing or unfamiliar type therefore makes no setter call, and the emitter keeps what its
    // constructor gave it.
    const char* shape = getString(a, "emitShape_type", "__unknown__");
    if (std::strcmp(shape, "box") == 0) {
        e->setPositionBoxRange(getPoint(a, "emitShape_box_max"));
    } else if (std::strcmp(shape, "line") == 0) {
        e->setPositionLineRange(getFloat(a, "emitShape_line_length"),
                                getFloat(a, "emitShape_line_thickness"),
                                getFloat(a, "emitShape_line_angle"));
    } else if (std::strcmp(shape, "circle") == 0) {
        e->setPositionCircleRange(getFloat(a, "emitShape_circle_innerRadius"),
                                  getFloat(a, "emitShape_circle_outerRadius"));
    }
    e->engineNode.setPosition(getPoint(a, "emitter_position"));
    e->setFollowMode(getBool(a, "emitter_freeParticles", true));
    e->setParticleLifeTime(getFloat(a, "emitter_lifetimeMin") / f,
                           getFloat(a, "emitter_lifetimeMax") / f);
    // The angle is negated here and the y acceleration below, which mirrors the file's vertical
    // direction. The two belong together: changing one alone would send gravity and launch
    // direction apart. The position and the line angle are passed on unmirrored.
    e->setAngle(-getFloat(a, "initVel_angle"), getFloat(a, "initVel_angleDelta"));
    // The file counts in frames and the emitter in seconds: a start frame of 30 at 60 frames per
    // second waits 0.5 seconds.
    e->setStartWait(getFloat(a, "startframe") / fps);
    e->setEmitterTime(getFloat(a, "time") / fps);
    e->setParticleRate(getFloat(a, "emitter_rate") * f);
    e->setSpeed(getFloat(a, "initVel_speedMin"), getFloat(a, "initVel_speedMax"));
    const Point accel = getPoint(a, "physics_accel");
    e->setForce(Point(accel.x, -accel.y));
    e->setRadialAccel(getFloat(a, "physics_radialAccel"));
    e->setTangentialAccel(getFloat(a, "physics_tangentialAccel"));
    e->setDragCoeff(getFloat(a, "physics_dragCoeff"));
    e->setRotationAlignToVelocity(getBool(a, "rotation_alignToVelocity", false),
                                  getFloat(a, "rotation_alignToVelocityAngle"));

    const char* scaleType = getString(a, "scale_type", "__unknown__");
    if (std::strcmp(scaleType, "constant") == 0) {
        e->setParticleScale(getPoint(a, "scale_constant"));
    } else if (std::strcmp(scaleType, "keyframes") == 0) {
        for (const Json::Value& k : getArray(a, "scale_keyframes")) {
            e->setParticleScale(getFloat(k, "key"), getPoint(k, "value"));
        }
    }
    const float angle = getFloat(a, "rotation_angle");
    // Without a delta the second argument repeats the angle itself rather than being 0.
    e->setRandomAngle(angle, getFloat(a, "rotation_angleDelta", angle));
    e->setAngleSpinSpeed(getFloat(a, "rotation_spinRateMin"), getFloat(a, "rotation_spinRateMax"));

    const GL2::Color white{1.f, 1.f, 1.f};
    const char* colorType = getString(a, "color_type", "__unknown__");
    if (std::strcmp(colorType, "rand") == 0) {
        e->setRandomColor(getColor(a, "color_rand_min", white),
                          getColor(a, "color_rand_max", white));
    } else if (std::strcmp(colorType, "keyframes") == 0) {
        for (const Json::Value& k : getArray(a, "color_keyframes")) {
            const GL2::Color va = getColor(k, "value", white);
            // Despite its key, "width" is used as the upper end of the range and not as an amount
            // to add. A red of 0.2 with width 0.5 ranges from 0.2 to 0.5; with 0.8 and 0.5 the
            // upper end is raised to 0.8, so the range cannot be inverted.
            e->setRandomColor(getFloat(k, "key"), va, raised(va, getColor(k, "width", white)));
        }
    } else if (std::strcmp(colorType, "randKeyframes") == 0) {
        for (const Json::Value& k : getArray(a, "color_randKeyframes")) {
            const Json::Value& v = getObject(k, "value");
            const GL2::Color va = getColor(v, "min", white);
            e->setRandomColor(getFloat(k, "key"), va, raised(va, getColor(v, "max", white)));
        }
    }
    const char* alphaType = getString(a, "alpha_type", "__unknown__");
    if (std::strcmp(alphaType, "constant") == 0) {
        e->setColorAlpha(getFloat(a, "alpha_constant"));
    } else if (std::strcmp(alphaType, "keyframes") == 0) {
        for (const Json::Value& k : getArray(a, "alpha_keyframes")) {
            e->setColorAlpha(getFloat(k, "key"), getFloat(k, "value"));
        }
    }

    const bool additive = std::strcmp(getString(a, "emitter_blendMode", ""), "add") == 0;
    // A sprite takes the place of textures: once "sprite" is chosen no texture attributes are
    // read, even when the file or action is missing and no sprite is set. The blend mode is worked
    // out ahead because setSprite needs it as an argument.
    if (std::strcmp(getString(a, "attach_node", ""), "sprite") == 0) {
        const Json::Value& sprite = getObject(a, "sprite");
        if (sprite.isMember("file") && sprite.isMember("action")) {
            e->setSprite(getString(sprite, "file", ""), getString(sprite, "action", ""),
                         additive ? GL2::BlendMode::Add : GL2::BlendMode::Alpha);
        }
    } else {
        // Texture objects without "image" name nothing to load or look up: they are skipped.
        const auto hasImage = [](const Json::Value& t) {
            return t.isObject() && t.isMember("image");
        };
        const char* textureType = getString(a, "texture_type", "__unknown__");
        if (std::strcmp(textureType, "constant") == 0) {
            const Json::Value& t = getObject(a, "texture_constant");
            if (hasImage(t)) {
                const UvRegion r = textureRegion(t, projectJson, node, false);
                e->setTexture(getString(t, "image", ""), regionRect(r), r.rotated);
            }
        } else if (std::strcmp(textureType, "randPick") == 0) {
            for (const Json::Value& t : getArray(a, "texture_randPick")) {
                if (hasImage(t)) {
                    // Random picks are the one texture type that prefers the corners in the file
                    // to the atlas.
                    const UvRegion r = textureRegion(t, projectJson, node, true);
                    e->setTextureRandom(getString(t, "image", ""), regionRect(r), r.rotated);
                }
            }
        } else if (std::strcmp(textureType, "keyframes") == 0) {
            for (const Json::Value& k : getArray(a, "texture_keyframes")) {
                const Json::Value& t = getObject(k, "value");
                if (hasImage(t)) {
                    const UvRegion r = textureRegion(t, projectJson, node, false);
                    e->setTexture(getFloat(k, "key"), getString(t, "image", ""), regionRect(r),
                                  r.rotated);
                }
            }
        }
    }

    const char* sizeType = getString(a, "size_type", "__unknown__");
    if (std::strcmp(sizeType, "rand") == 0) {
        // Sizes given directly in the file are doubled here and in the keyframes, so (8, 16)
        // becomes (16, 32). The randScale branch holds factors instead and is not doubled.
        e->setRandomSize(doubled(getPoint(a, "size_rand_min")),
                         doubled(getPoint(a, "size_rand_max")));
    } else if (std::strcmp(sizeType, "keyframes") == 0) {
        for (const Json::Value& k : getArray(a, "size_keyframes")) {
            const Point v = doubled(getPoint(k, "value"));
            // The same value serves as minimum and maximum, so a size keyframe has no random
            // spread.
            e->setRandomSize(getFloat(k, "key"), v, v);
        }
    } else if (std::strcmp(sizeType, "randScale") == 0) {
        // Reads the emitter's base rectangle as the texture calls above left it, so this block has
        // to stay below them. The sign of a mirrored region is dropped: a factor of 0.5 on a width
        // of -64 gives 32.
        const stage::Rect& base = e->emitter().baseRect;
        const float w = std::fabs(base.size.width);
        const float h = std::fabs(base.size.height);
        const Point mn = getPoint(a, "size_rand_scale_min");
        const Point mx = getPoint(a, "size_rand_scale_max");
        e->setRandomSize(Point(mn.x * w, mn.y * h), Point(mx.x * w, mx.y * h));
    }
    e->setSizeAspectRatio(getBool(a, "size_preserveAspectRatio", true));

    const char* blend = getString(a, "emitter_blendMode", "__unknown__");
    if (std::strcmp(blend, "add") == 0) {
        // A file without "meta" has version 0.02 and so takes the first branch. Version 0.01 and
        // older switch the particle system to additive directly instead of going through the
        // emitter's mode.
        if (above(version_, 0.01)) {
            e->setBlendMode(1);
        } else {
            e->emitter().setBlendAdditive(true);
        }
    } else if (std::strcmp(blend, "subtract") == 0) {
        e->setBlendMode(2);
    } else if (std::strcmp(blend, "alpha") == 0) {
        e->setBlendMode(0);
    }
    const Json::Value& anchor = getArray(a, "anchor");
    e->setParticleAnchorPoint(
        Point(getValueFloat(anchor, 0, 0.5f), getValueFloat(anchor, 1, 0.5f)));
    e->setOscillationEnabled(getBool(a, "oscillation_enabled", false));

    // Position and scale oscillation share one key layout and differ in the prefix, so one lambda
    // reads both: "oscl_pos" with "_var_minX" gives "oscl_pos_var_minX". The built key is a
    // temporary string, so its c_str() has to be used within the same expression and not stored.
    const auto oscillation = [&](const char* prefix, bool scale) {
        const std::string p = prefix;
        const auto key = [&](const char* rest) { return p + rest; };
        const Easing2 from{pairAt(a, key("_var_minX").c_str()),
                           pairAt(a, key("_var_minY").c_str())};
        const Easing2 to{pairAt(a, key("_var_maxX").c_str()), pairAt(a, key("_var_maxY").c_str())};
        const Point low = pairAt(a, key("_var_speed_min").c_str());
        const Point high = pairAt(a, key("_var_speed_max").c_str());
        const GL2::ParticleEmitter::BoolPair range{
            getBool(a, key("_var_x_random_enabled").c_str()),
            getBool(a, key("_var_y_random_enabled").c_str())};
        // The speed flags do not follow the prefix pattern: they lack the "_var" part, as in
        // "oscl_pos_speed_x_random_enabled", and so need a prefix of their own.
        const std::string speedPrefix = scale ? "oscl_scale_speed" : "oscl_pos_speed";
        const GL2::ParticleEmitter::BoolPair freq{
            getBool(a, (speedPrefix + "_x_random_enabled").c_str()),
            getBool(a, (speedPrefix + "_y_random_enabled").c_str())};
        // The pairs are (low, high) of each axis: X from the minX / maxX pairs, Y likewise.
        const Easing2 fromAxes{Point(from.first.x, from.first.y),
                               Point(from.second.x, from.second.y)};
        const Easing2 toAxes{Point(to.first.x, to.first.y), Point(to.second.x, to.second.y)};
        const bool enabled = getBool(a, scale ? "oscl_scale_enabled" : "oscl_position_enabled");
        if (scale) {
            e->setOscillationScale(fromAxes, toAxes, low, high, range, freq, enabled);
        } else {
            e->setOscillationPosition(fromAxes, toAxes, low, high, range, freq, enabled);
        }
    };
    oscillation("oscl_pos", false);
    oscillation("oscl_scale", true);
    const Point speed = pairAt(a, "oscl_rotation_var_speed");
    e->setOscillationRotation(
        pairAt(a, "oscl_rotation_var_angle_min"), pairAt(a, "oscl_rotation_var_angle_max"), speed.x,
        speed.y, getBool(a, "oscl_rotation_var_angle_random_enabled"),
        getBool(a, "oscl_rotation_speed_random_enabled"), getBool(a, "oscl_rotation_enabled"));

    if (getBool(a, "motion_streak_enabled", false)) {
        const Json::Value& image = getObject(a, "ms_image");
        const char* url = getString(image, "url", "");
        // An empty url is not looked up. When there is no texture the streak is left out entirely
        // and the rest of the emitter is still built.
        stage::Texture* texture =
            url[0] != '\0' ? GL2::TextureCache::getTexture(url, false) : nullptr;
        if (texture != nullptr) {
            GL2::MotionStreakProperty s;
            s.fade = getFloat(a, "motion_streak_fade");
            s.minSeg = getFloat(a, "motion_streak_min_seg");
            s.stroke = getFloat(a, "motion_streak_stroke");
            s.color1 = streakColor(a, "motion_streak_color1");
            s.color2 = streakColor(a, "motion_streak_color2");
            s.texture = texture;
            if (image.isMember("packerid")) {
                UvRegion r;
                loadPackerData(url, getString(image, "packerid", ""), projectJson, node, r);
                s.rect = regionRect(r);
                s.rotated = r.rotated;
            } else {
                // Without a packer id the streak uses the rectangle in the file, or the full
                // texture when there is none.
                const stage::Rect uvs = getRect(image, "uvs", stage::Rect(0, 0, 1, 1));
                s.rect = uvs;
            }
            s.rotation = getFloat(a, "motion_streak_tex_rotation");
            const char* mode = getString(a, "motion_streak_blendMode", "");
            // The numbers match those passed to setBlendMode above: 1 add, 2 subtract, 0 for
            // anything else.
            s.blendMode = std::strcmp(mode, "add") == 0        ? 1
                          : std::strcmp(mode, "subtract") == 0 ? 2
                                                               : 0;
            s.autoFadeOut = getBool(a, "motion_streak_auto_fadeout", false);
            e->initMotionStreak(s);
        }
    }

    // The emitter reaches the frame rate, the attractor lookup and the disappear notice through
    // this parent link. It is entered both as a child of the engine node and in emitters_, the
    // list the destructor deletes from. Stopping it last leaves it idle until Play.
    e->setParent(this);
    addChild(e);
    emitters_.push_back(e);
    e->stop();
}

void ParticleBuilderNode::Play() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->play();
    }
}

// Emission is stopped first and the particle system paused after it. PauseScheduler does only the
// second half and leaves the emitter's own playing state alone.
void ParticleBuilderNode::Stop() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->stop();
        e->emitter().pause();
    }
}

void ParticleBuilderNode::Suspend() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->suspend();
    }
}

void ParticleBuilderNode::Resume() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->resume();
    }
}

void ParticleBuilderNode::PauseScheduler() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->emitter().pause();
    }
}

void ParticleBuilderNode::ResumeScheduler() {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->emitter().resume();
    }
}

void ParticleBuilderNode::setUpdateRatio(float ratio) {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->setUpdateRatio(ratio);
    }
}

void ParticleBuilderNode::setAttractorName(const char* name) {
    for (GL2::ParticleEmitter* e : emitters_) {
        e->setAttractorName(name);
    }
}

void ParticleBuilderNode::setAttractor(GL2::ParticleAttractor* attractor, const char* name) {
    for (GL2::ParticleEmitter* e : emitters_) {
        if (attractor != nullptr) {
            // addSourceEmitter clears the emitter's attractor name, so the name has to be assigned
            // after this call. It also returns early for an emitter already listed, which is why
            // the attractor is set again below. A null attractor clears the pointer while the name
            // is still stored.
            attractor->addSourceEmitter(e);
        }
        e->emitter().setAttractor(attractor);
        e->emitter().attractorName = name != nullptr ? name : "";
    }
}

void ParticleBuilderNode::setTexture(const char* file, const char* pattern) {
    for (GL2::ParticleEmitter* e : emitters_) {
        // A plain, case-sensitive substring test: "fire" matches "campfire_01". An empty pattern
        // is found in any name and so selects all emitters, like null.
        if (pattern == nullptr || e->getName().find(pattern) != std::string::npos) {
            e->replaceTextures(file);
        }
    }
}

// One emitter with living particles is enough to hold the notice back: counts of 0 and 5 return
// early, 0 and 0 raise it. Nothing records that it was raised, so a further call with all emitters
// empty raises it again.
void ParticleBuilderNode::onDisappear() {
    for (GL2::ParticleEmitter* e : emitters_) {
        if (e->emitter().getParticleCount() != 0) {
            return;
        }
    }
    if (hooks_.raiseDisappear) {
        hooks_.raiseDisappear();
    }
}

// The hooks are installed after construction, so until then a name resolves to null.
GL2::ParticleAttractor* ParticleBuilderNode::findAttractor(const std::string& name) {
    return hooks_.findAttractor ? hooks_.findAttractor(name) : nullptr;
}

// ---- Manager --------------------------------------------------------------------------------

ParticleBuilderNode* ParticleBuilderManager::CreateParticleFromJsonFile(
    const char* file, const Json::Value& projectJson, bool flag) {
    if (file == nullptr || file[0] == '\0') {
        return nullptr;
    }
    if (file[0] == '/') {
        ++file;
    }
    // This call takes the cache reference that the new node will own. Storing the file name below
    // is what hands it over, since the destructor releases by that name.
    const Json::Value* document = cacheParticleFile(file);
    if (document == nullptr) {
        return nullptr;
    }
    ParticleBuilderNode* node = CreateParticle(*document, projectJson, flag);
    node->SetFileName(file);
    return node;
}

// The file name stays empty here, so destroying such a node releases nothing from the cache. The
// document remains the caller's.
ParticleBuilderNode* ParticleBuilderManager::CreateParticle(const Json::Value& particleJson,
                                                            const Json::Value& projectJson,
                                                            bool /*flag*/) {
    auto* node = new ParticleBuilderNode(particleJson, projectJson);
    node->setCreationNumber(++g_createCounter);
    return node;
}

ParticleBuilderNode* ParticleBuilderManager::CreateParticle(const char* particleText,
                                                            const Json::Value& projectJson,
                                                            bool /*flag*/) {
    auto* node = new ParticleBuilderNode(particleText, projectJson);
    node->setCreationNumber(++g_createCounter);
    return node;
}

const Json::Value* ParticleBuilderManager::cacheParticleFile(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // The slash is dropped so that "/fx/a.json" and "fx/a.json" share one entry.
    // releaseCacheParticleFile does not drop it and must be given the shortened form.
    if (name[0] == '/') {
        ++name;
    }
    auto& map = parsedFiles();
    // A hit adds a holder and skips both reading and parsing. The document is shared, hence the
    // const pointer.
    if (auto it = map.find(name); it != map.end()) {
        ++it->second.count;
        return &it->second.document;
    }
    const char* text = FileCache::sharedFileCache()->readFile(name, nullptr);
    if (text == nullptr) {
        platform::logWrite(platform::LogPriority::Error, "mox",
                           "particles::ParticleBuilderManager::cacheParticleFile(): cannot read "
                           "\"%s\"",
                           name);
        return nullptr;
    }
    CacheEntry& entry = map[name];
    entry.count = 1;
    Json::Reader reader;
    if (!reader.parse(text, entry.document, false)) {
        platform::logWrite(platform::LogPriority::Error, "mox",
                           "particles::ParticleBuilderManager::cacheParticleFile(): \"%s\" does "
                           "not parse",
                           name);
        return nullptr;
    }
    return &entry.document;
}

// Empty and unknown names are ignored, so nodes that did not come from a file can pass through
// here. With two holders the first release leaves a count of 1 and the second erases the entry,
// which ends the pointers into it.
void ParticleBuilderManager::releaseCacheParticleFile(const std::string& name) {
    if (name.empty()) {
        return;
    }
    auto& map = parsedFiles();
    auto it = map.find(name);
    if (it == map.end()) {
        return;
    }
    if (--it->second.count <= 0) {
        map.erase(it);
    }
}

int ParticleBuilderManager::getParsedParticleJsonMapCount() {
    return int(parsedFiles().size());
}

void ParticleBuilderManager::RemoveData(ParticleBuilderNode* node, bool deleteNode) {
    if (node == nullptr) {
        return;
    }
    // The name is cleared right after the release so that the reference is given back once. With
    // deleteNode set, the delete runs the destructor, which calls this method again; it then finds
    // an empty name and releases nothing more.
    releaseCacheParticleFile(node->fileName());
    node->SetFileName("");
    if (deleteNode) {
        delete node;
    }
}

}  // namespace AnimationBuilder::ParticleBuilder
