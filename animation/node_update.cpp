// Track evaluation: how the 34 channels of a node are written into its render node.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "animation/key_data.h"
#include "animation/node.h"
#include "engine/node.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"
#include "render/label.h"
#include "render/label_ttf_node.h"
#include "render/light.h"
#include "render/mask.h"
#include "render/node_base.h"
#include "render/sprite_node.h"
#include "sprite_animation/sa_sprite.h"

namespace AnimationBuilder {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// How far ahead of the child being updated its siblings are asked from memory: the node
// object first, then (once it has arrived) its tracks and render node, then (once that has
// arrived) the engine node behind it.
constexpr size_t kNodeAhead = 4;
constexpr size_t kTracksAhead = 2;
constexpr size_t kCacheLine = 64;

// Frames ahead at which a scale track is evaluated a second time to tell whether the scale is
// steady (text nodes re-render only at a steady scale): the TrueType labels' setting.
float flatScaleFrames() {
    return float(GL2::LabelTTFNode::getFlatScaleFrame());
}

// The parameter of the update running now (GL thread only; updates nest through children,
// so each level restores the one above).
const AnimationBuilderPlayer::UpdateParam* g_updateParam = nullptr;

// The image sprite of an image node, else null.
GL2::SpriteNode* imageSprite(AnimationBuilderNode& node) {
    if (!node.isKind(AnimationBuilderNode::kImage) || node.getRenderNode() == nullptr) {
        return nullptr;
    }
    return static_cast<GL2::SpriteNode*>(node.getRenderNode());
}

// The label of a text node, else null.
GL2::Label* textLabel(AnimationBuilderNode& node) {
    if (!node.isKind(AnimationBuilderNode::kText) || node.getRenderNode() == nullptr) {
        return nullptr;
    }
    return static_cast<GL2::Label*>(node.getRenderNode());
}

// The text channels edit one part of the label's shadow or stroke and set it again at once.
struct ShadowParts {
    stage::Size offset;
    float blur;
    GL2::Color color;
    float opacity;
};

ShadowParts shadowOf(const GL2::Label& label) {
    return {label.getShadowOffset(), label.getShadowBlur(), label.getShadowColor(),
            label.getShadowOpacity()};
}

void setShadow(GL2::Label& label, const ShadowParts& s) {
    label.enableShadow(s.offset, s.blur, s.color, s.opacity, true);
}

// Project colours are 0..1; shadow and stroke colours 0..255.
void setIfNumber(float& slot, float value, float scale = 1.f) {
    if (!std::isnan(value)) {
        slot = value * scale;
    }
}

// The mask of a mask node, else null.
GL2::Mask* maskOf(AnimationBuilderNode& node) {
    if (!node.isKind(AnimationBuilderNode::kMask) || node.getRenderNode() == nullptr) {
        return nullptr;
    }
    return static_cast<GL2::Mask*>(node.getRenderNode());
}

// The light of a light node, else null.
GL2::Light* lightOf(AnimationBuilderNode& node) {
    if (!node.isKind(AnimationBuilderNode::kLight) || node.getRenderNode() == nullptr) {
        return nullptr;
    }
    return static_cast<GL2::Light*>(node.getRenderNode());
}

// Calls f(target, isSprite) with what the UV channels move: the image sprite of an image node
// or the mask of a mask node; nothing for other kinds.
template <typename F>
void withUvTarget(AnimationBuilderNode& node, F&& f) {
    if (GL2::SpriteNode* sprite = imageSprite(node)) {
        f(*sprite, true);
    } else if (GL2::Mask* mask = maskOf(node)) {
        f(*mask, false);
    }
}

// The fractional part wrapped into [0, 1).
float wrapUnit(float v) {
    float f = v - std::floor(v);
    if (f >= 1.f) {
        f = 0.f;
    }
    return f;
}

}  // namespace

// clang-format off
const AnimationBuilderNode::CurveInfo AnimationBuilderNode::g_CurveInfo[kChannelCount] = {
    {0, "posX", &AnimationBuilderNode::_updatePosition},
    {1, "posY", &AnimationBuilderNode::_updatePosition},
    {2, "rotZ", &AnimationBuilderNode::_updateRotation},
    {3, "alpha", &AnimationBuilderNode::_updateAlpha},
    {4, "red", &AnimationBuilderNode::_updateColor},
    {5, "green", &AnimationBuilderNode::_updateColor},
    {6, "blue", &AnimationBuilderNode::_updateColor},
    {7, "sizeX", &AnimationBuilderNode::_updateSize},
    {8, "sizeY", &AnimationBuilderNode::_updateSize},
    {9, "scaleX", &AnimationBuilderNode::_updateScale},
    {10, "scaleY", &AnimationBuilderNode::_updateScale},
    {11, "frame", &AnimationBuilderNode::_updateFrame},
    {12, "image_uvs_0", &AnimationBuilderNode::_updateUVRectX},
    {13, "image_uvs_1", &AnimationBuilderNode::_updateUVRectY},
    {14, "image_uvs_2", &AnimationBuilderNode::_updateUVRectW},
    {15, "image_uvs_3", &AnimationBuilderNode::_updateUVRectH},
    {16, "radius", &AnimationBuilderNode::_updateRadius},
    {17, "strength", &AnimationBuilderNode::_updateStrength},
    {18, "distance", &AnimationBuilderNode::_updateDistance},
    {19, "outerRadius", &AnimationBuilderNode::_updateOuterRadius},
    {20, "targetX", &AnimationBuilderNode::_updateTarget},
    {21, "targetY", &AnimationBuilderNode::_updateTarget},
    {22, "alphaSecond", &AnimationBuilderNode::_updateAlphaSecond},
    {23, "redSecond", &AnimationBuilderNode::_updateColorSecond},
    {24, "greenSecond", &AnimationBuilderNode::_updateColorSecond},
    {25, "blueSecond", &AnimationBuilderNode::_updateColorSecond},
    {26, "offsetX", &AnimationBuilderNode::_updateOffset},
    {27, "offsetY", &AnimationBuilderNode::_updateOffset},
    {28, "shadowBlur", &AnimationBuilderNode::_updateShadowBlur},
    {29, "thickness", &AnimationBuilderNode::_updateThickness},
    {30, "alphaThird", &AnimationBuilderNode::_updateAlphaThird},
    {31, "redThird", &AnimationBuilderNode::_updateColorThird},
    {32, "greenThird", &AnimationBuilderNode::_updateColorThird},
    {33, "blueThird", &AnimationBuilderNode::_updateColorThird},
};
// clang-format on

int AnimationBuilderNode::channelOfTrackName(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (const CurveInfo& info : g_CurveInfo) {
        if (std::strcmp(info.name, name) == 0) {
            return info.channel;
        }
    }
    return -1;
}

void AnimationBuilderNode::updateFrame(const AnimationBuilderPlayer::UpdateParam& param) {
    // A node driven by its own player is updated only by that player (which clears the
    // pointer for the length of its own call).
    if (renderNode_ == nullptr || player_ != nullptr) {
        return;
    }
    if (!tracks_.empty()) {
        float values[kChannelCount];
        for (float& v : values) {
            v = kNaN;
        }
        // Channels that received a value; only they are visited below.
        uint64_t present = 0;
        for (const Track& track : tracks_) {
            const int channel = track.channel;
            if (channel < 0 || channel >= kChannelCount) {
                continue;
            }
            present |= uint64_t{1} << channel;
            values[channel] = track.keys.getFrameValue(param.frame);
            if (channel == 9 || channel == 10) {
                scaleFlatPending_ = true;
            }
        }
        if (scaleFlatPending_) {
            // Whether the scale is steady is asked for by text nodes only: it is worked out
            // from this frame when asked (see isEqualScale).
            scaleFrame_ = param.frame;
            scaleAheadFrames_ = flatScaleFrames();
        }
        // Group operations run before lastFrame_ moves (the frame channel reads it).
        const AnimationBuilderPlayer::UpdateParam* saved = g_updateParam;
        g_updateParam = &param;
        // In channel order: an operation handles its whole group and says where the next
        // group starts; channels without a number are passed over.
        while (present != 0) {
            const int i = std::countr_zero(present);
            int next = i + 1;
            if (!std::isnan(values[i])) {
                const CurveInfo& info = g_CurveInfo[i];
                const UpdateOperation operation = info.update;
                const int after = (this->*operation)(values, info.channel);
                next = after > i ? after : i + 1;
            }
            present &= next >= 64 ? 0 : ~uint64_t{0} << next;
        }
        g_updateParam = saved;
        if (dataTarget_ != nullptr) {
            for (int c = 0; c < kChannelCount; ++c) {
                if (!std::isnan(values[c]) && c < kBindableChannels &&
                    (dataBindMask_ & (1u << c)) != 0) {
                    dataTarget_->setData(values[c]);
                }
            }
        }
    }
    if (param.recursive && children_ != nullptr) {
        // Children sit in separate blocks, each a few cache lines: ask for a child's node
        // kNodeAhead steps ahead, for its tracks and render node kTracksAhead steps ahead (its
        // node has arrived by then), and for its engine node one step ahead. The bounds are
        // read on each step, so a prefetch never reads past the list.
        const ChildList& children = *children_;
        for (size_t i = 0; i < children.size() && i < kNodeAhead; ++i) {
            __builtin_prefetch(children[i]);
        }
        for (size_t i = 0; i < children.size() && i < kTracksAhead; ++i) {
            children[i]->prefetchFrameData();
        }
        if (!children.empty()) {
            children[0]->prefetchRenderData();
        }
        for (size_t i = 0; i < children.size(); ++i) {
            const size_t n = children.size();
            if (i + kNodeAhead < n) {
                __builtin_prefetch(children[i + kNodeAhead]);
            }
            if (i + kTracksAhead < n) {
                children[i + kTracksAhead]->prefetchFrameData();
            }
            if (i + 1 < n) {
                children[i + 1]->prefetchRenderData();
            }
            children[i]->updateFrame(param);
        }
    }
}

void AnimationBuilderNode::_resolveScaleFlat() const {
    if (!scaleFlatPending_) {
        return;
    }
    scaleFlatPending_ = false;
    for (const Track& track : tracks_) {
        if (track.channel == 9 || track.channel == 10) {
            const float now = track.keys.getFrameValue(scaleFrame_);
            const float ahead = track.keys.getFrameValue(scaleFrame_ + scaleAheadFrames_);
            const bool flat = std::fabs(ahead - now) < 0.001f;
            if (track.channel == 9) {
                scaleXFlat_ = flat;
            } else {
                scaleYFlat_ = flat;
            }
        }
    }
}

void AnimationBuilderNode::prefetchFrameData() const {
    const char* begin = reinterpret_cast<const char*>(tracks_.data());
    const char* end = reinterpret_cast<const char*>(tracks_.data() + tracks_.size());
    for (const char* line = begin; line < end; line += kCacheLine) {
        __builtin_prefetch(line);
    }
    __builtin_prefetch(renderNode_);
}

void AnimationBuilderNode::prefetchRenderData() const {
    if (renderNode_ == nullptr) {
        return;
    }
    const char* begin = reinterpret_cast<const char*>(&renderNode_->engineNode);
    for (size_t offset = 0; offset < sizeof(stage::Node); offset += kCacheLine) {
        __builtin_prefetch(begin + offset);
    }
}

// ---- Channel operations --------------------------------------------------------------------

int AnimationBuilderNode::_updatePosition(const float* v, int /*i*/) {
    stage::Node& engine = renderNode_->engineNode;
    stage::Point p = engine.position();
    if (!std::isnan(v[0])) {
        p.x = v[0];
    }
    if (!std::isnan(v[1])) {
        p.y = v[1];
    }
    engine.setPosition(p);
    return 2;
}

int AnimationBuilderNode::_updateRotation(const float* v, int /*i*/) {
    renderNode_->engineNode.setRotation(-v[2]);
    return 3;
}

int AnimationBuilderNode::_updateAlpha(const float* v, int /*i*/) {
    renderNode_->engineNode.setAlpha(v[3]);
    return 4;
}

int AnimationBuilderNode::_updateColor(const float* v, int /*i*/) {
    GL2::Color color = renderNode_->getRGB();
    if (!std::isnan(v[4])) {
        color.red = v[4];
    }
    if (!std::isnan(v[5])) {
        color.green = v[5];
    }
    if (!std::isnan(v[6])) {
        color.blue = v[6];
    }
    renderNode_->setRGB(color);
    return 7;
}

int AnimationBuilderNode::_updateSize(const float* v, int /*i*/) {
    stage::Size size = renderNode_->getSize();
    if (!std::isnan(v[7])) {
        size.width = v[7];
    }
    if (!std::isnan(v[8])) {
        size.height = v[8];
    }
    renderNode_->setSize(size);
    return 9;
}

int AnimationBuilderNode::_updateScale(const float* v, int /*i*/) {
    TPoint<float> scale = renderNode_->getScale();
    if (!std::isnan(v[9])) {
        scale.x = v[9];
    }
    if (!std::isnan(v[10])) {
        scale.y = v[10];
    }
    renderNode_->setScale(scale);
    return 11;
}

int AnimationBuilderNode::_updateFrame(const float* /*v*/, int /*i*/) {
    const AnimationBuilderPlayer::UpdateParam& param = *g_updateParam;
    const float f = param.frame;
    if (param.first) {
        lastFrame_ = f;
    }
    // Particle effects play from their start frame on; attractors learn the frame.
    if (auto* particle = dynamic_cast<ParticleBuilder::ParticleBuilderNode*>(renderNode_);
        particle != nullptr && f >= startFrame_ && startFrame_ >= lastFrame_) {
        particle->Play();
    }
    if (auto* attractor = dynamic_cast<GL2::ParticleAttractor*>(renderNode_)) {
        attractor->setCurrentFrame(f);
    }
    if (SpriteAnimation::SASprite* sprite = spriteAnime();
        sprite != nullptr && f >= startFrame_ && startFrame_ >= lastFrame_) {
        // Created hidden, the sprite animation shows (and plays) from its start frame on.
        sprite->engineNode.setVisible(true);
    }
    lastFrame_ = f;
    return 12;
}

// The UV channels act on image sprites and masks: x and y wrap into [0, 1); width and height
// divide the region the image was set with, image sprites keeping their anchor point on the
// same texel.
int AnimationBuilderNode::_updateUVRectX(const float* v, int i) {
    withUvTarget(*this, [&](auto& target, bool /*isSprite*/) {
        stage::Rect uv = target.getTextureUVRect();
        uv.origin.x = wrapUnit(v[i]);
        target.setTextureUVRect(uv);
        target.setTilingTexture();
    });
    return i + 1;
}

int AnimationBuilderNode::_updateUVRectY(const float* v, int i) {
    withUvTarget(*this, [&](auto& target, bool /*isSprite*/) {
        stage::Rect uv = target.getTextureUVRect();
        uv.origin.y = wrapUnit(v[i]);
        target.setTextureUVRect(uv);
        target.setTilingTexture();
    });
    return i + 1;
}

int AnimationBuilderNode::_updateUVRectW(const float* v, int i) {
    withUvTarget(*this, [&](auto& target, bool isSprite) {
        stage::Rect uv = target.getTextureUVRect();
        const float old = uv.size.width;
        uv.size.width = target.getInitTextureCoords().size.width / v[i];
        if (isSprite) {
            uv.origin.x += (old - uv.size.width) * target.engineNode.anchorPoint().x;
        }
        target.setTextureUVRect(uv);
        target.setTilingTexture();
    });
    return i + 1;
}

int AnimationBuilderNode::_updateUVRectH(const float* v, int i) {
    withUvTarget(*this, [&](auto& target, bool isSprite) {
        stage::Rect uv = target.getTextureUVRect();
        const float old = uv.size.height;
        uv.size.height = target.getInitTextureCoords().size.height / v[i];
        if (isSprite) {
            uv.origin.y += (old - uv.size.height) * target.engineNode.anchorPoint().y;
        }
        target.setTextureUVRect(uv);
        target.setTilingTexture();
    });
    return i + 1;
}

// The light channels store absolute values (the light's setters take care of it).
int AnimationBuilderNode::_updateRadius(const float* v, int i) {
    if (GL2::Light* light = lightOf(*this)) {
        light->setRadius(v[i]);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateStrength(const float* v, int i) {
    if (GL2::Light* light = lightOf(*this)) {
        light->setStrength(v[i]);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateDistance(const float* v, int i) {
    if (GL2::Light* light = lightOf(*this)) {
        light->setDistance(v[i]);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateOuterRadius(const float* v, int i) {
    if (GL2::Light* light = lightOf(*this)) {
        light->setOuterRadius(v[i]);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateTarget(const float* v, int /*i*/) {
    if (GL2::Light* light = lightOf(*this)) {
        stage::Point target = light->getTargetPosition();
        if (!std::isnan(v[20])) {
            target.x = v[20];
        }
        if (!std::isnan(v[21])) {
            target.y = v[21];
        }
        light->setTargetPosition(target);
    }
    return 22;
}

int AnimationBuilderNode::_updateAlphaSecond(const float* v, int i) {
    if (GL2::Label* label = textLabel(*this)) {
        ShadowParts s = shadowOf(*label);
        s.opacity = v[22];
        setShadow(*label, s);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateColorSecond(const float* v, int /*i*/) {
    if (GL2::Light* light = lightOf(*this)) {
        GL2::Color color = light->getLightColor();
        if (!std::isnan(v[23])) {
            color.red = v[23];
        }
        if (!std::isnan(v[24])) {
            color.green = v[24];
        }
        if (!std::isnan(v[25])) {
            color.blue = v[25];
        }
        light->setLightColor(color);
    } else if (GL2::Label* label = textLabel(*this)) {
        ShadowParts s = shadowOf(*label);
        setIfNumber(s.color.red, v[23], 255.f);
        setIfNumber(s.color.green, v[24], 255.f);
        setIfNumber(s.color.blue, v[25], 255.f);
        setShadow(*label, s);
    }
    return 26;
}

int AnimationBuilderNode::_updateOffset(const float* v, int /*i*/) {
    if (GL2::Label* label = textLabel(*this)) {
        ShadowParts s = shadowOf(*label);
        setIfNumber(s.offset.width, v[26]);
        setIfNumber(s.offset.height, v[27]);
        setShadow(*label, s);
    }
    return 28;
}

int AnimationBuilderNode::_updateShadowBlur(const float* v, int i) {
    if (GL2::Label* label = textLabel(*this)) {
        ShadowParts s = shadowOf(*label);
        s.blur = v[28];
        setShadow(*label, s);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateThickness(const float* v, int i) {
    if (GL2::Label* label = textLabel(*this)) {
        label->enableStroke(label->getStrokeColor(), v[29], true);
    }
    return i + 1;
}

int AnimationBuilderNode::_updateAlphaThird(const float* /*v*/, int i) {
    return i + 1;
}

int AnimationBuilderNode::_updateColorThird(const float* v, int /*i*/) {
    GL2::Label* label = textLabel(*this);
    if (label != nullptr && label->getStrokeSize() != 0.f) {
        GL2::Color color = label->getStrokeColor();
        setIfNumber(color.red, v[31], 255.f);
        setIfNumber(color.green, v[32], 255.f);
        setIfNumber(color.blue, v[33], 255.f);
        label->enableStroke(color, label->getStrokeSize(), true);
    }
    return 34;
}

void AnimationBuilderNode::setData(float value) {
    if (!isKind(kText)) {
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value * 100.f);
    if (GL2::Label* label = textLabel(*this)) {
        label->setText(text);
    }
}

}  // namespace AnimationBuilder
