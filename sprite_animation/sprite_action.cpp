/*
 * Converts the JSON steps of one action into a flat array of layer frames with a parallel array of
 * durations, then answers playback queries from them. parseSpriteFrames does the texture, atlas
 * and anchor work up front, so the two query methods only index arrays. Until a parse has found
 * usable steps, the queries report an action without frames. The frames hold texture references,
 * which are given back on a new parse and on destruction.
 */
#include "sprite_animation/sprite_action.h"

#include <algorithm>
#include <cmath>

#include "animation/json_reader.h"
#include "platform/log.h"
#include "render/texture_cache.h"
#include "sprite_animation/detail/saturate.h"
#include "sprite_animation/path.h"
#include "sprite_animation/uv_loader.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {

constexpr const char* kTag = "SpriteAnimation";

// The anchor along one axis in 1/256 of the region's extent; 0 for an empty region.
int16_t anchorOf(float sourceExtent, float sourceOrigin, float offset, float regionExtent) {
    if (regionExtent == 0.f) {
        return 0;
    }
    // For a source 100 wide, a trimmed origin of 10, no offset and a region 80 wide, the centre
    // lies (50 - 10) / 80 = 0.5 across the region, stored as 128. An offset of 5 gives 35 / 80 *
    // 256 = 112.
    return detail::saturateInt16((sourceExtent * 0.5f - sourceOrigin - offset) / regionExtent *
                                 256.f);
}

}  // namespace

SpriteAction::~SpriteAction() {
    releaseFrames();
}

// Returns the action to its unparsed state, except for the loop flag. layers_ is reset together
// with frames_ because the queries divide the frame count by it.
void SpriteAction::releaseFrames() {
    for (SpriteFrame& frame : frames_) {
        GL2::TextureCache::releaseTexture(frame.texture);
        frame.texture = nullptr;
    }
    frames_.clear();
    durations_.clear();
    total_ = 0.f;
    layers_ = 0;
}

void SpriteAction::parseSpriteFrames(const Json::Value& document, const Json::Value& steps,
                                     const AtlasMap& atlases, float durationScale,
                                     const char* path) {
    // Dropping the old frames before the checks below means that each early return leaves an empty
    // action, not the previous one.
    if (!frames_.empty()) {
        releaseFrames();
    }
    const char* file = path == nullptr ? "" : path;
    if (!steps.isArray() || steps.empty()) {
        return;
    }
    const Json::Value& firstLayers = getArray(steps[0], "layer");
    // Without a "layer" array the step object itself is the single layer.
    unsigned layers = firstLayers.isArray() ? firstLayers.size() : 1;
    if (layers > kMaxLayers) {
        MOX_LOGW(kTag,
                 "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: %u layers per step, "
                 "only the first %u are used",
                 file, layers, kMaxLayers);
        layers = kMaxLayers;
    }
    if (layers == 0) {
        // An empty first "layer" array leaves nothing to show.
        MOX_LOGW(kTag, "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: no layers", file);
        return;
    }
    size_t stepCount = steps.size();
    // With 4 layers the limit is 65536 / 4 = 16384 steps, with 255 layers it is 257. A single
    // layer is held to 65535, so a step index fits uint16_t.
    const size_t maxSteps = std::min<size_t>(kMaxSteps, kMaxFrames / layers);
    if (stepCount > maxSteps) {
        MOX_LOGW(kTag,
                 "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: %zu steps of %u "
                 "layers, only the first %zu are used",
                 file, stepCount, layers, maxSteps);
        stepCount = maxSteps;
    }
    layers_ = static_cast<uint8_t>(layers);
    // Default frames come first so that each continue in the loop leaves a valid frame behind, and
    // the step-major indexing holds even for layers that could not be read.
    frames_.assign(stepCount * layers, SpriteFrame{});
    durations_.reserve(stepCount);

    const bool fromContent = document.isObject() && document.isMember("assetPath");
    const char* base = fromContent ? "Content/" : file;
    total_ = 0.f;
    for (size_t s = 0; s < stepCount; ++s) {
        const Json::Value& step = steps[static_cast<Json::ArrayIndex>(s)];
        const float duration = getFloat(step, "duration", 0.f) * durationScale;
        if (!std::isfinite(duration) || duration < 0.f) {
            // Kept as read: such a step never ends, or ends at every update.
            MOX_LOGW(kTag,
                     "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: step %zu has "
                     "duration %g s out of range",
                     file, s, static_cast<double>(duration));
        }
        durations_.push_back(duration);
        total_ += duration;
        const Json::Value& stepLayers = getArray(step, "layer");
        for (unsigned l = 0; l < layers; ++l) {
            // A later step may differ from the first in layer count: extra layers are not read,
            // and lacking ones come back as JSON null and are logged below as non-objects. A step
            // without the array supplies itself for each layer.
            const Json::Value& layer = stepLayers.isArray() ? stepLayers[l] : step;
            SpriteFrame& f = frames_[s * layers + l];
            if (!layer.isObject()) {
                MOX_LOGW(kTag,
                         "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: step %zu "
                         "layer %u is not an object",
                         file, s, l);
                continue;
            }
            const stage::Point offset = getPoint(layer, "offset");
            const char* image = getString(layer, "image", "");
            const char* uv = getString(layer, "uv", "");
            if (*image != '\0') {
                Path<256> imagePath(base);
                // A null result leaves the texture null, so the warning below covers a path that
                // could not be formed as well as an image that did not load.
                if (imagePath.replaceFileName(image) != nullptr) {
                    imagePath.normalizePath();
                    // Taken once per frame, even when several layers name the same image, to match
                    // the one release per frame in releaseFrames.
                    f.texture = GL2::TextureCache::getTexture(imagePath.c_str(), true);
                }
                if (f.texture == nullptr) {
                    MOX_LOGW(kTag,
                             "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: image %s "
                             "does not load",
                             file, image);
                }
            }
            const auto atlas = atlases.find(ConstString(image));
            if (atlas == atlases.end() || atlas->second == nullptr) {
                continue;
            }
            const UVLoader::PackerData* region = atlas->second->getPackerData(uv);
            if (region == nullptr) {
                MOX_LOGW(kTag,
                         "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: region %s is "
                         "not in the atlas of %s",
                         file, uv, image);
                continue;  // region, anchors and rotated stay 0
            }
            if (region->frame.width <= 0.f || region->frame.height <= 0.f) {
                MOX_LOGW(kTag,
                         "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: region %s of "
                         "%s is empty",
                         file, uv, image);
            }
            f.x = detail::saturateInt16(region->frame.x);
            f.y = detail::saturateInt16(region->frame.y);
            f.width = detail::saturateInt16(region->frame.width);
            f.height = detail::saturateInt16(region->frame.height);
            f.anchorX = anchorOf(region->sourceSize.x, region->spriteSourceSize.x, offset.x,
                                 region->frame.width);
            f.anchorY = anchorOf(region->sourceSize.y, region->spriteSourceSize.y, offset.y,
                                 region->frame.height);
            f.sourceWidth = region->sourceSize.x;
            f.sourceHeight = region->sourceSize.y;
            f.rotated = region->rotated ? 1 : 0;
            // Anchors leave 16 bits at about 128 region extents: a region 1 pixel wide in a source
            // 300 wide can give 150 * 256 = 38400, above 32767.
            if (detail::isSaturated(f.x) || detail::isSaturated(f.y) ||
                detail::isSaturated(f.width) || detail::isSaturated(f.height) ||
                detail::isSaturated(f.anchorX) || detail::isSaturated(f.anchorY)) {
                MOX_LOGW(kTag,
                         "SpriteAnimation::SpriteAction::parseSpriteFrames(): %s: step %zu "
                         "layer %u: region or anchor beyond 16 bits, saturated",
                         file, s, l);
            }
        }
    }
}

const SpriteFrame* SpriteAction::getSpriteFrame(uint16_t step) const {
    if (layers_ == 0 || frames_.empty()) {
        return nullptr;
    }
    const size_t steps = frames_.size() / layers_;
    const size_t shown = step < steps ? step : steps - 1;
    // Points at the first of layers_ consecutive frames, so the step's other layers follow it. The
    // pointer is good until the next parse or destruction.
    return &frames_[shown * layers_];
}

uint16_t SpriteAction::getNextFrameIndex(float elapsed, uint16_t step, bool& finished,
                                         float& stepDuration) const {
    finished = false;
    if (frames_.empty() || layers_ == 0) {
        finished = true;
        return 0;
    }
    size_t next = step;
    // With durations 0.1 and 0.2, step 0 and elapsed 0.1 move on to step 1 and report 0.2. Elapsed
    // 0.5 also moves only to step 1, as surplus time is not carried over here.
    if (next < durations_.size() && elapsed >= durations_[next]) {
        ++next;
    }
    if (next < durations_.size()) {
        stepDuration = durations_[next];
    }
    const size_t steps = frames_.size() / layers_;
    // steps is at least 1 here, so the subtraction cannot wrap.
    if (next > steps - 1) {
        if (loop_) {
            return 0;
        }
        finished = true;
        return static_cast<uint16_t>(steps - 1);
    }
    return static_cast<uint16_t>(next);
}

}  // namespace AnimationBuilder::SpriteAnimation
