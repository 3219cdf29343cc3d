/*
 * Keeps a trail of recent positions and turns it into a triangle strip. The points sit oldest
 * first in parallel arrays: position and remaining life have one entry per point, while vertices,
 * colours and texture coordinates have two, and count_ says how many points are live. An update
 * ages and compacts these arrays, recolours the survivors, may append the current position, and
 * refreshes texture coordinates when the count has changed. Drawing passes the arrays to GL as
 * they stand, so all geometry work happens in the update.
 */
#include "render/motion_streak.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/line_polygon.h"
#include "engine/program_cache.h"
#include "engine/renderer.h"
#include "engine/texture.h"

namespace GL2 {

namespace {

// A colour channel scaled into a byte. The factor may lie outside 0..1 (node alphas are kept
// as given), so the value is clamped before the conversion; NaN gives 0.
uint8_t channelByte(float value) {
    if (!(value > 0.f)) {
        return 0;
    }
    return value >= 255.f ? uint8_t(255) : uint8_t(value);
}

// Works in float so that a falling channel can go below its start; the result is not rounded or
// clamped here, which channelByte() does after the alpha factors.
float lerp(uint8_t from, uint8_t to, float t) {
    return float(from) + (float(to) - float(from)) * t;
}

// Left squared to avoid a square root; callers compare it with minSeg2_, which is squared too.
float distanceSquared(const stage::Point& a, const stage::Point& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke,
                                   const stage::Color4B& start, const stage::Color4B& end,
                                   stage::Texture* texture, const stage::Rect& textureCoord,
                                   bool rotated) {
    auto* streak = new MotionStreak();
    if (!streak->initWithFade(fade, minSeg, stroke, start, end, texture, textureCoord, rotated)) {
        streak->release();
        return nullptr;
    }
    streak->autorelease();
    return streak;
}

MotionStreak::MotionStreak() {
    setDrawsContent(true);
}

MotionStreak::~MotionStreak() {
    if (texture_ != nullptr) {
        texture_->release();
    }
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const stage::Color4B& start,
                                const stage::Color4B& end, stage::Texture* texture,
                                const stage::Rect& textureCoord, bool rotated) {
    // Calls the base version explicitly: the override in this class would record a trailed point
    // and leave the node where it is.
    Node::setPosition(stage::Point(0.f, 0.f));
    setAnchorPoint(stage::Point(0.f, 0.f));
    setIgnoreAnchorPointForPosition(true);

    // Until setPosition() supplies a point, update() returns at once, so no trail starts from the
    // origin by accident.
    startingPositionSet_ = false;
    current_ = stage::Point(0.f, 0.f);
    fastMode_ = true;
    stroke_ = stroke;
    startColor_ = start;
    endColor_ = end;

    // Exactly −1 selects the default: a stroke of 20 gives a segment of 4 and a squared limit of
    // 16.
    const float seg = minSeg == -1.f ? stroke / 5.f : minSeg;
    minSeg2_ = seg * seg;

    // Written as a negated comparison so that NaN also takes the default.
    if (!(fade > 0.f)) {
        fade = 0.5f;
    }
    fade = std::min(fade, kMaxFadeSeconds);
    // Share of life lost per second: a fade of 0.5 gives 2, so a state falls from 1 to 0 in half a
    // second.
    fadeDelta_ = 1.f / fade;

    texCoordRect_ = textureCoord;
    count_ = previousCount_ = 0;
    // A fade of 0.5 gives 30 + 2 = 32 slots. The arrays below keep this size afterwards, and
    // update() refuses to append once they are full.
    maxPoints_ = unsigned(fade * 60.f) + 2;
    points_.assign(maxPoints_, stage::Point());
    states_.assign(maxPoints_, 0.f);
    vertices_.assign(size_t(maxPoints_) * 2, stage::Point());
    colors_.assign(size_t(maxPoints_) * 2, stage::Color4B{0, 0, 0, 0});
    texCoords_.assign(size_t(maxPoints_) * 2, stage::Point());

    blend_ = stage::BlendFunc::alphaNonPremultiplied();
    rotated_ = rotated;
    // Taken from the shared cache without a retain, which is why the destructor releases the
    // texture but not the program.
    program_ = stage::ProgramCache::shared().positionTextureColor();
    setTexture(texture);
    return true;
}

void MotionStreak::setTexture(stage::Texture* texture) {
    stage::assignRetained(texture_, texture);
}

void MotionStreak::setTextureCoord(const stage::Rect& rect) {
    if (!(rect == texCoordRect_)) {
        texCoordRect_ = rect;
    }
}

void MotionStreak::setPosition(const stage::Point& position) {
    startingPositionSet_ = true;
    current_ = position;
}

void MotionStreak::setScale(float scale) {
    scale_ = scale;
}
void MotionStreak::setScaleX(float scale) {
    scale_ = scale;
}
void MotionStreak::setScaleY(float) {}

void MotionStreak::reset() {
    // Clearing previousCount_ as well makes the first point appended afterwards count as a change,
    // so its texture coordinates are computed.
    count_ = previousCount_ = 0;
}

void MotionStreak::update(float dt) {
    if (!startingPositionSet_) {
        return;
    }
    const float d = dt * fadeDelta_;
    const float nodeAlpha = alpha();
    unsigned removed = 0;
    // Compacts in place: n never exceeds i, so no unread entry is overwritten. If the first two of
    // five points die, point 2 moves to slot 0. Colours are not moved because they are recomputed
    // below, and texture coordinates depend on the slot rather than on the point.
    for (unsigned i = 0; i < count_; ++i) {
        states_[i] -= d;
        if (states_[i] <= 0.f) {
            ++removed;
            continue;
        }
        const unsigned n = i - removed;
        if (removed > 0) {
            states_[n] = states_[i];
            points_[n] = points_[i];
            vertices_[n * 2] = vertices_[i * 2];
            vertices_[n * 2 + 1] = vertices_[i * 2 + 1];
        }
        // The age of the point, from 0 when new towards 1. With a state of 0.75, a channel running
        // from 200 to 100 has reached 175; a node alpha of 0.5 makes that 87.5, stored as 87.
        const float t = 1.f - states_[n];
        const float fadeOut = autoFadeOut_ ? 1.f - t : 1.f;
        const stage::Color4B c{
            channelByte(lerp(startColor_.r, endColor_.r, t) * nodeAlpha),
            channelByte(lerp(startColor_.g, endColor_.g, t) * nodeAlpha),
            channelByte(lerp(startColor_.b, endColor_.b, t) * nodeAlpha),
            channelByte(lerp(startColor_.a, endColor_.a, t) * nodeAlpha * fadeOut)};
        colors_[n * 2] = c;
        colors_[n * 2 + 1] = c;
    }
    count_ -= removed;

    bool append = count_ < maxPoints_;
    if (append && count_ > 0) {
        // The second test keeps a path that doubles back from piling points up: with a segment of
        // 4 the limits are 16 to the last point and 32 to the one before it. An empty trail skips
        // both tests and takes the current position at once.
        append = distanceSquared(points_[count_ - 1], current_) >= minSeg2_ &&
                 (count_ < 2 || distanceSquared(points_[count_ - 2], current_) >= minSeg2_ * 2.f);
    }
    if (append) {
        appendPoint();
    }
    if (!fastMode_ && count_ > 1) {
        stage::linesToPolygon(points_.data(), count_, stroke_ * scale_, vertices_.data(), 0,
                              count_);
    }
    // For a given rectangle and transform the coordinates depend on slot and count alone, so an
    // update that drops one point and appends one can keep them.
    if (count_ > 0 && count_ != previousCount_) {
        updateTexCoords();
    }
}

// Needs a free slot, count_ < maxPoints_, which update() checks. count_ is the new point's index
// until the increment at the end.
void MotionStreak::appendPoint() {
    points_[count_] = current_;
    states_[count_] = 1.f;
    colors_[count_ * 2] = startColor_;
    colors_[count_ * 2 + 1] = startColor_;
    if (fastMode_ && count_ > 0) {
        const float width = stroke_ * scale_;
        if (count_ > 1) {
            // Builds just the new point's pair of vertices. Earlier pairs stay as they are, so a
            // changed scale affects new points alone.
            stage::linesToPolygon(points_.data(), count_ + 1, width, vertices_.data(), count_, 1);
        } else {
            // A single point has no direction, so the first point gets its vertices here, together
            // with the second.
            stage::linesToPolygon(points_.data(), 2, width, vertices_.data(), 0, 2);
        }
    }
    ++count_;
}

void MotionStreak::updateTexCoords() {
    // The step divides by the count, so the last point stops one step short of the far edge: four
    // points over a height of 1 from 0 get 0, 0.25, 0.5 and 0.75.
    const float delta = 1.f / float(count_);
    const float minX = texCoordRect_.minX();
    const float minY = texCoordRect_.minY();
    const float maxX = texCoordRect_.maxX();
    const float width = texCoordRect_.size.width;
    const float height = texCoordRect_.size.height;
    if (rotated_) {
        // The rotated mapping needs the texture's pixel size; without one the coordinates stay.
        if (texture_ == nullptr || texture_->pixelWidth() == 0 || texture_->pixelHeight() == 0) {
            // previousCount_ is left alone, so the next update with live points tries again if the
            // count still differs.
            return;
        }
        const float w = float(texture_->pixelWidth());
        const float h = float(texture_->pixelHeight());
        for (unsigned i = 0; i < count_; ++i) {
            // Length along the ribbon maps to u, converted through pixels: on a 200 × 100 texture,
            // a height of 0.8 spans 0.8 × 100 / 200 = 0.4 of u.
            const float u = minX + delta * height * float(i) * h / w;
            texCoords_[i * 2] = texTransform_.apply(stage::Point(u, minY));
            texCoords_[i * 2 + 1] = texTransform_.apply(stage::Point(u, minY + w * width / h));
        }
    } else {
        for (unsigned i = 0; i < count_; ++i) {
            const float v = minY + height * delta * float(i);
            texCoords_[i * 2] = texTransform_.apply(stage::Point(minX, v));
            texCoords_[i * 2 + 1] = texTransform_.apply(stage::Point(maxX, v));
        }
    }
    previousCount_ = count_;
}

void MotionStreak::draw() {
    // One point makes no segment, and its vertices may not have been built yet.
    if (count_ < 2 || texture_ == nullptr || program_ == nullptr) {
        return;
    }
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.flushBatch();
    program_->use();
    program_->setBuiltinUniforms(drawnTransform());
    stage::gl::enableVertexAttribs(stage::gl::kVertexAttribFlagPosColorTex);
    stage::gl::blendFunc(blend_.source, blend_.destination);
    stage::gl::bindTexture2D(0, texture_->name());
    // The pointers below address the vectors' own memory, which requires that no buffer is bound.
    // A stride of 0 means tightly packed entries.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(stage::gl::kAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices_.data());
    glVertexAttribPointer(stage::gl::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, texCoords_.data());
    glVertexAttribPointer(stage::gl::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(count_ * 2));
    renderer.addDrawCalls(1);
}

}  // namespace GL2
