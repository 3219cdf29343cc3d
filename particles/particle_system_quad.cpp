/*
 * Keeps the quads of the particles in memory, mirrors them into a vertex buffer and draws the
 * first particleIndex_ of them. Initialisation fills the quads and indices first and makes the GL
 * buffers from them; later, postStep() uploads the quads in use and draw() reads that same range
 * from the buffer. Texture coordinates are written to memory alone, so they reach GL with the next
 * upload. Storage only grows: it is remade when a limit exceeds allocated_.
 */
#include "particles/particle_system_quad.h"

#include <GLES2/gl2.h>

#include <utility>

#include "engine/director.h"
#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/notification_center.h"
#include "engine/program_cache.h"
#include "engine/texture.h"

namespace GL2 {

ParticleSystemQuad::ParticleSystemQuad() {
    setDrawsContent(true);
}

ParticleSystemQuad::~ParticleSystemQuad() {
    // The handler captures this, so it must be gone before the object is. An object whose
    // initialisation stopped early never registered and has nothing to remove.
    if (observing_) {
        stage::NotificationCenter::instance().removeObserver(this, stage::kEventComeToForeground);
    }
    deleteBuffers();
}

bool ParticleSystemQuad::initWithTotalParticles(unsigned n, bool scheduleUpdate) {
    if (!ParticleSystem::initWithTotalParticles(n, scheduleUpdate)) {
        return false;
    }
    // Quads and indices come before setupVBO(), which uploads both.
    quads_.assign(totalParticles_, ParticleQuad{});
    initIndices();
    setupVBO();
    program_ = stage::ProgramCache::shared().positionTextureColor();
    stage::NotificationCenter::instance().addObserver(this, stage::kEventComeToForeground,
                                                      [this](stage::Ref*) {
                                                          // The buffers went with the lost context:
                                                          // forget the names, make new ones.
                                                          buffers_[0] = buffers_[1] = 0;
                                                          // setupVBO() begins with deleteBuffers(), which does
                                                          // nothing when both names are 0, so no stale name is
                                                          // deleted.
                                                          setupVBO();
                                                      });
    observing_ = true;
    return true;
}

// Two triangles per quad that share the diagonal from bottom-left to top-right: quad 1 has base 4
// and gets 4, 5, 6 and 7, 6, 5. Indices are cut to 16 bits, so allocated_ must not exceed 16384:
// the quad after that would start at 65536, which wraps to 0.
void ParticleSystemQuad::initIndices() {
    indices_.resize(size_t(allocated_) * 6);
    for (unsigned i = 0; i < allocated_; ++i) {
        const auto base = uint16_t(i * 4);
        uint16_t* idx = &indices_[size_t(i) * 6];
        idx[0] = base;
        idx[1] = uint16_t(base + 1);
        idx[2] = uint16_t(base + 2);
        idx[3] = uint16_t(base + 3);
        idx[4] = uint16_t(base + 2);
        idx[5] = uint16_t(base + 1);
    }
}

void ParticleSystemQuad::deleteBuffers() {
    if (buffers_[0] != 0 || buffers_[1] != 0) {
        glDeleteBuffers(2, buffers_);
        // Zeroed names turn a repeated call into a no-op.
        buffers_[0] = buffers_[1] = 0;
    }
}

void ParticleSystemQuad::setupVBO() {
    deleteBuffers();
    glGenBuffers(2, buffers_);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    // Allocates room for the whole capacity, so the partial uploads of postStep() fit without a
    // new allocation.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads_.size() * sizeof(ParticleQuad)), quads_.data(),
                 GL_DYNAMIC_DRAW);
    // With a buffer left bound, later vertex pointers would be taken as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint16_t)),
                 indices_.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::setTotalParticles(unsigned n) {
    n = clampCapacity(double(n));
    // Lowering the limit keeps the storage: from 100 to 40 and then up to 80 makes no new buffers.
    if (n > allocated_) {
        pool_.resize(n);
        quads_.resize(n);
        // Must be set before initIndices(), which sizes the index array by allocated_.
        allocated_ = totalParticles_ = n;
        initIndices();
        setupVBO();
    } else {
        totalParticles_ = n;
    }
    resetSystem();
}

void ParticleSystemQuad::setTexture(stage::Texture* texture) {
    ParticleSystem::setTexture(texture);
}

void ParticleSystemQuad::setTextureWithRect(stage::Texture* texture, const stage::Rect& rect,
                                            bool rotated) {
    const bool same = texture_ != nullptr && texture != nullptr &&
                      texture_->name() == texture->name() && texture_ == texture;
    if (!same) {
        setTexture(texture);
    }
    // Runs for an unchanged texture too, since the rect may be another one.
    initTexCoordsWithRect(rect, rotated);
}

void ParticleSystemQuad::texCoordsForRect(const stage::Rect& rect, bool rotated,
                                          ParticleQuad& q) const {
    const float scale = stage::Director::instance().contentScaleFactor();
    float x = rect.origin.x * scale;
    float y = rect.origin.y * scale;
    float w = rect.size.width * scale;
    float h = rect.size.height * scale;
    // rect gives the upright size; the stored region has the sides exchanged. The example above
    // then covers 80x60 pixels, so right is 0.5 and bottom 0.25.
    if (rotated) {
        std::swap(w, h);
    }
    // Without a texture the region's own size is the divisor, so a region with area spans exactly
    // 1 in u and v.
    float texW = w;
    float texH = h;
    if (texture_ != nullptr) {
        texW = float(texture_->pixelWidth());
        texH = float(texture_->pixelHeight());
    }
    // An empty texture or region would divide by zero: the coordinates collapse to 0.
    const float invW = texW != 0.f ? 1.f / texW : 0.f;
    const float invH = texH != 0.f ? 1.f / texH : 0.f;
    const float left = x * invW;
    const float right = left + w * invW;
    const float top = y * invH;
    const float bottom = top + h * invH;
    if (!rotated) {
        q.bl.u = left, q.bl.v = bottom;
        q.br.u = right, q.br.v = bottom;
        q.tl.u = left, q.tl.v = top;
        q.tr.u = right, q.tr.v = top;
    } else {
        // The region holds the image turned clockwise: the quad's top edge, from tl to tr, runs
        // down the region's right side.
        q.bl.u = left, q.bl.v = top;
        q.br.u = left, q.br.v = bottom;
        q.tl.u = right, q.tl.v = top;
        q.tr.u = right, q.tr.v = bottom;
    }
}

void ParticleSystemQuad::initTexCoordsWithRect(const stage::Rect& rect, bool rotated) {
    ParticleQuad coords;
    texCoordsForRect(rect, rotated, coords);
    // Covers the whole capacity, not just the quads in use, so particles that appear later find
    // their coordinates set. Positions and colours stay as they are.
    for (ParticleQuad& q : quads_) {
        q.bl.u = coords.bl.u, q.bl.v = coords.bl.v;
        q.br.u = coords.br.u, q.br.v = coords.br.v;
        q.tl.u = coords.tl.u, q.tl.v = coords.tl.v;
        q.tr.u = coords.tr.u, q.tr.v = coords.tr.v;
    }
}

void ParticleSystemQuad::postStep() {
    if (particleIndex_ == 0 || buffers_[0] == 0) {
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size_t(particleIndex_) * sizeof(ParticleQuad)),
                    quads_.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::visit() {
    if (particleIndex_ == 0 || hidden_) {
        return;
    }
    ParticleSystem::visit();
}

void ParticleSystemQuad::draw() {
    if (texture_ == nullptr || program_ == nullptr || particleIndex_ == 0) {
        return;
    }
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.flushBatch();
    program_->use();
    program_->setBuiltinUniforms(drawnTransform());
    // Filtering belongs to the texture object, so it is changed only where it differs from what
    // this system wants.
    const bool linear = drawnAntiAlias();
    if (linear != texture_->isAntiAliased()) {
        linear ? texture_->setAntiAliasTexParameters() : texture_->setAliasTexParameters();
    }
    stage::gl::bindTexture2D(0, texture_->name());
    stage::gl::blendFunc(blendFunc_.source, blendFunc_.destination);
    stage::gl::enableVertexAttribs(stage::gl::kVertexAttribFlagPosColorTex);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    constexpr GLsizei stride = sizeof(stage::V3fC4bT2f);
    // With a buffer bound, the last argument is a byte offset: position takes bytes 0 to 11,
    // colour 12 to 15, texture coordinates 16 to 23. GL_TRUE maps colour bytes 0 to 255 onto 0 to
    // 1.
    glVertexAttribPointer(stage::gl::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(stage::gl::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(12));
    glVertexAttribPointer(stage::gl::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(16));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    // Six indices per quad, so 10 particles draw 60 indices.
    glDrawElements(GL_TRIANGLES, GLsizei(particleIndex_ * 6), GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    renderer.addDrawCalls(1);
}

}  // namespace GL2
