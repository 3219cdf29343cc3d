/*
 * Draws quads, gathering neighbours that share texture, program and blend function into one
 * submission. drawQuad() either appends to the pending batch or goes straight to drawNow(), and
 * flushBatch() submits the batch and drops the references it held. Quads are drawn with the
 * projection and view current at the flush, so whatever replaces those flushes before it writes.
 * The model stack needs no flush: pending vertices are already in world space, and the stack only
 * feeds modelTop() and modelMatrix().
 */
#include "engine/renderer.h"

#include <GLES2/gl2.h>

#include <cstddef>

#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/program_cache.h"
#include "engine/texture.h"

namespace stage {

namespace {

// Quads per glDrawElements: 16-bit indices address at most 65536 vertices.
constexpr size_t kMaxQuadsPerDraw = 65536 / 4;

// For a 320 × 480 design this shifts by (-160, -240), so the middle, world (160, 240), becomes eye
// (0, 0).
Matrix4 viewForDesign(const Size& design) {
    return Matrix4::translation(-design.width * 0.5f, -design.height * 0.5f, 0.f);
}

Matrix4 projectionForDesign(const Size& design) {
    const float w = design.width * 0.5f;
    const float h = design.height * 0.5f;
    return Matrix4::orthographic(-w, w, -h, h, -1024.f, 1024.f);
}

}  // namespace

Renderer& Renderer::shared() {
    static Renderer renderer;
    return renderer;
}

// designSize_ is declared before both matrices, so its default is in place when they are computed
// from it. The stack starts with one entry because modelTop() reads back() unchecked.
Renderer::Renderer()
    : modelStack_{AffineTransform::identity()},
      projection_(projectionForDesign(designSize_)),
      view_(viewForDesign(designSize_)) {}

void Renderer::setGlDefaults(int framePixelWidth, int framePixelHeight, const Size& designSize) {
    flushBatch();
    frameWidth_ = framePixelWidth;
    frameHeight_ = framePixelHeight;
    designSize_ = designSize;
    // Needs the designSize_ assigned just above; its own flush finds nothing left to draw.
    restoreProjection();
    gl::invalidate();
    glViewport(0, 0, framePixelWidth, framePixelHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glDisable(GL_SCISSOR_TEST);
    gl::blendResetToDefault();
}

void Renderer::setClearColor(float r, float g, float b, float a) {
    clear_[0] = r;
    clear_[1] = g;
    clear_[2] = b;
    clear_[3] = a;
}

void Renderer::clear() {
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Renderer::beginFrame() {
    // Left-over quads go out before the counter is zeroed and the buffer cleared, so they neither
    // count towards the new frame nor paint over it.
    flushBatch();
    modelStack_.assign(1, AffineTransform::identity());
    drawCalls_ = 0;
    clear();
}

void Renderer::endFrame() {
    flushBatch();
}

void Renderer::pushModel(const AffineTransform& transform) {
    // The first argument applies first: pushing a scale of 2 over a shift of 10 takes x = 3 to 6,
    // then to 16.
    modelStack_.push_back(concat(transform, modelStack_.back()));
}

void Renderer::popModel() {
    if (modelStack_.size() > 1) {
        modelStack_.pop_back();
    }
}

void Renderer::pushModelReplacing(const AffineTransform& transform) {
    modelStack_.push_back(transform);
}

void Renderer::setProjectionAndView(const Matrix4& projection, const Matrix4& view) {
    flushBatch();
    projection_ = projection;
    view_ = view;
}

void Renderer::restoreProjection() {
    flushBatch();
    projection_ = projectionForDesign(designSize_);
    view_ = viewForDesign(designSize_);
}

Matrix4 Renderer::modelMatrix(const AffineTransform& nodeToWorld) const {
    const AffineTransform t = concat(nodeToWorld, modelStack_.back());
    return Matrix4::affine(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

void Renderer::drawQuad(const Quad& quad, Texture* texture, GlProgram* program, BlendFunc blend,
                        bool linear) {
    if (program == nullptr) {
        return;
    }
    const bool sampling = texture != nullptr && texture->isAntiAliased() != linear;
    // Sampling is not compared here; a quad that differs in it alone is dealt with by the switch
    // below.
    const bool sameBatch = !pending_.empty() && texture == pendingTexture_ &&
                           program == pendingProgram_ && blend == pendingBlend_;
    if (!sameBatch) {
        flushBatch();
    }
    if (sampling) {
        // Flushes the batch first when it holds this texture.
        if (linear) {
            texture->setAntiAliasTexParameters();
        } else {
            texture->setAliasTexParameters();
        }
    }
    if (batchDisabled_ || !ProgramCache::shared().isStandardProgram(program)) {
        // Nothing is pending at this point, so drawing order is kept: the batch takes only
        // standard programs, so a quad with another program has just flushed it, and switching
        // batching off flushes as well.
        drawNow(&quad, 1, texture, program, blend);
        return;
    }
    // Tested again instead of relying on sameBatch, because the sampling switch may have flushed a
    // batch that matched. The quad then opens a new one.
    if (pending_.empty()) {
        // Held until the flush: the node that drew the quad may drop them before that.
        if (texture != nullptr) {
            texture->retain();
        }
        program->retain();
        pendingTexture_ = texture;
        pendingProgram_ = program;
        pendingBlend_ = blend;
    }
    pending_.push_back(quad);
}

void Renderer::flushBatch() {
    if (pending_.empty()) {
        return;
    }
    drawNow(pending_.data(), pending_.size(), pendingTexture_, pendingProgram_, pendingBlend_);
    // Emptied before the releases below, so anything they destroy no longer shows up in
    // isPending(). The references must last until after drawNow(), which uses both objects.
    pending_.clear();
    if (pendingTexture_ != nullptr) {
        pendingTexture_->release();
    }
    pendingProgram_->release();
    pendingTexture_ = nullptr;
    pendingProgram_ = nullptr;
}

void Renderer::setBatchDisabled(bool disabled) {
    if (disabled) {
        flushBatch();
    }
    batchDisabled_ = disabled;
}

void Renderer::ensureIndices(size_t quadCount) {
    const size_t have = indices_.size() / 6;
    if (have >= quadCount) {
        return;
    }
    indices_.resize(quadCount * 6);
    for (size_t i = have; i < quadCount; ++i) {
        // Quad 2 has base 8 and gives 8, 9, 10, 10, 9, 11. The last quad a draw can hold, 16383,
        // has base 65532 and ends at vertex 65535, so the cast never wraps.
        const auto base = uint16_t(i * 4);
        uint16_t* p = &indices_[i * 6];
        // Corner order in Quad: bl 0, br 1, tl 2, tr 3.
        p[0] = base;
        p[1] = uint16_t(base + 1);
        p[2] = uint16_t(base + 2);
        p[3] = uint16_t(base + 2);
        p[4] = uint16_t(base + 1);
        p[5] = uint16_t(base + 3);
    }
}

void Renderer::drawNow(const Quad* quads, size_t count, Texture* texture, GlProgram* program,
                       BlendFunc blend) {
    // Custom drawing may have left buffers bound; the engine's quads come from client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    program->use();
    program->setBuiltinUniforms(Matrix4::identity());
    gl::blendFunc(blend.source, blend.destination);
    uint32_t attribs = gl::kVertexAttribFlagPosition | gl::kVertexAttribFlagColor;
    if (texture != nullptr) {
        gl::bindTexture2D(0, texture->name());
        attribs |= gl::kVertexAttribFlagTexCoord;
    }
    gl::enableVertexAttribs(attribs);
    // Every draw numbers its vertices from 0, so one table, no longer than the largest draw,
    // serves them all.
    ensureIndices(std::min(count, kMaxQuadsPerDraw));
    // 40000 quads go out as draws of 16384, 16384 and 7232.
    for (size_t first = 0; first < count; first += kMaxQuadsPerDraw) {
        const size_t n = std::min(kMaxQuadsPerDraw, count - first);
        // The attribute pointers move to the start of each chunk, since the indices restart at 0.
        // GL reads this memory during the draw call, so the quads must stay in place until then.
        const auto* base = reinterpret_cast<const uint8_t*>(&quads[first]);
        constexpr GLsizei stride = sizeof(V3fC4bT2f);
        glVertexAttribPointer(gl::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                              base + offsetof(V3fC4bT2f, x));
        glVertexAttribPointer(gl::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              base + offsetof(V3fC4bT2f, color));
        if (texture != nullptr) {
            glVertexAttribPointer(gl::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                                  base + offsetof(V3fC4bT2f, u));
        }
        glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_SHORT, indices_.data());
        ++drawCalls_;
    }
}

void Renderer::recoverFromContextLoss() {
    // Pending quads refer to the old context's objects; they are dropped, not drawn.
    pending_.clear();
    if (pendingTexture_ != nullptr) {
        pendingTexture_->release();
    }
    if (pendingProgram_ != nullptr) {
        pendingProgram_->release();
    }
    pendingTexture_ = nullptr;
    pendingProgram_ = nullptr;
    ++contextGeneration_;
    // The cache still describes the old context, so it is dropped before programs and textures are
    // rebuilt. setGlDefaults() comes last and sets the state over whatever the reloads left; its
    // flush finds an empty batch.
    gl::invalidate();
    GlProgram::reloadAll();
    Texture::reloadAll();
    setGlDefaults(frameWidth_, frameHeight_, designSize_);
}

}  // namespace stage
