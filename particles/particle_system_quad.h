#pragma once
// A particle system drawn as one textured quad per particle, held in a vertex buffer and an
// index buffer and drawn with one indexed call per frame.
//
// Quads: four vertices top-left, bottom-left, top-right, bottom-right (stage::V3fC4bT2f,
// 24 bytes each); indices 4i, 4i+1, 4i+2, 4i+3, 4i+2, 4i+1 per quad (16-bit). The pool, the
// quads and the indices always have the same capacity.
//
// Context loss: the system listens for the engine's come-to-foreground event and makes new
// GL buffers from the quads and indices it keeps (the old names went with the lost context and
// are not deleted: in the new context they may name another owner's buffers).
//
// GL thread only.

#include <cstdint>
#include <vector>

#include "engine/geometry.h"
#include "engine/renderer.h"
#include "particles/particle_system.h"

namespace stage {
class GlProgram;
}

namespace GL2 {

// One particle's quad, in drawing-vertex order.
struct ParticleQuad {
    stage::V3fC4bT2f tl, bl, tr, br;
};
static_assert(sizeof(ParticleQuad) == 96);

class ParticleSystemQuad : public ParticleSystem {
  public:
    ParticleSystemQuad();
    ~ParticleSystemQuad() override;

    bool initWithTotalParticles(unsigned n, bool scheduleUpdate) override;
    // Changes the limit (clamped to kMaxParticles). Beyond the capacity the pool, quads and
    // indices grow together and the buffers are made again; either way the system resets.
    void setTotalParticles(unsigned n);

    void setTexture(stage::Texture* texture) override;
    // Sets the texture (when another) and the texture coordinates of every quad from rect, in
    // points of the texture; rotated: the region is stored turned by 90 degrees.
    void setTextureWithRect(stage::Texture* texture, const stage::Rect& rect, bool rotated = false);
    void initTexCoordsWithRect(const stage::Rect& rect, bool rotated);
    // The texture coordinates of one quad for rect (same mapping as above).
    void texCoordsForRect(const stage::Rect& rect, bool rotated, ParticleQuad& quad) const;

    // Uploads the first particleIndex() quads.
    void postStep();
    void draw() override;
    // Draws only with quads filled and while not hidden.
    void visit() override;

    // (Re)creates both GL buffers and uploads quads and indices.
    void setupVBO();

    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isHidden() const { return hidden_; }
    ParticleQuad* quads() { return quads_.data(); }
    const std::vector<uint16_t>& indices() const { return indices_; }
    unsigned vertexBuffer() const { return buffers_[0]; }

  protected:
    void initIndices();
    std::vector<ParticleQuad> quads_;

  private:
    void deleteBuffers();

    std::vector<uint16_t> indices_;
    unsigned buffers_[2] = {0, 0};
    bool hidden_ = false;
    bool observing_ = false;
    stage::GlProgram* program_ = nullptr;
};

}  // namespace GL2
