#pragma once
// The engine's drawing path on the GL thread: GL defaults, projection and view, the sprite
// quad batch, draw statistics and recovery after a context loss.
//
// Spaces: nodes report their node → world transform (Node::drawnTransform(), world in points
// of the design resolution, origin lower-left, y up). The renderer's model stack holds a
// transform applied before that (identity unless something draws into another target, e.g. an
// offscreen pass); the view moves world points into eye space (origin at the screen centre,
// y up); the projection maps eye space onto clip space for the design size with exact fit.
//
// Frame, as the director drives it (Director::useRenderer() installs these as its hooks):
//     renderer.beginFrame();   // clears to the clear colour, resets the draw counter
//     scene->visit();          // drawing nodes call draw() → drawQuad() / their own GL
//     renderer.endFrame();     // flushes the pending batch
//
// Custom drawing (nodes with their own programs) first calls flushBatch(), then draws through
// the GL state cache (engine/gl_state.h), GlProgram::setBuiltinUniforms(drawnTransform()) and
// addDrawCalls().
//
// GL thread only. The one instance is shared().

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/blend_func.h"
#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/matrix4.h"

namespace stage {

class GlProgram;
class Texture;

// One vertex of the engine's quads, 24 bytes: position (x, y, z), colour as normalised bytes
// (premultiplied where the texture is), texture coordinate (u right, v down the image rows).
// Attribute layout: 0 = 3 floats at offset 0, 1 = 4 unsigned bytes at 12, 2 = 2 floats at 16.
struct V3fC4bT2f {
    float x, y, z;
    Color4B color;
    float u, v;
};
static_assert(sizeof(V3fC4bT2f) == 24);

// Corners of a quad; drawn as the triangles (bl, br, tl) and (tl, br, tr).
struct Quad {
    V3fC4bT2f bl, br, tl, tr;
};

class Renderer {
  public:
    static Renderer& shared();

    // ---- GL defaults -------------------------------------------------------------------------

    // Viewport (0, 0, frame width, frame height) in pixels; projection and view for the design
    // size in points (exact fit: the design rectangle fills the frame, each axis scaled on its
    // own); blending on with the premultiplied default; depth test, culling and dithering off;
    // the GL state cache invalidated. The director calls this at start and after a context loss.
    void setGlDefaults(int framePixelWidth, int framePixelHeight, const Size& designSize);
    const Size& designSize() const { return designSize_; }
    int framePixelWidth() const { return frameWidth_; }
    int framePixelHeight() const { return frameHeight_; }

    // Clear colour, components 0..1 (default opaque black).
    void setClearColor(float r, float g, float b, float a);
    // Clears the colour buffer with the clear colour.
    void clear();

    // ---- Frame -------------------------------------------------------------------------------

    // Clears and resets the draw counter; the model stack returns to identity.
    void beginFrame();
    // Flushes the pending batch.
    void endFrame();

    // ---- Matrices ----------------------------------------------------------------------------

    // Model stack: pushModel(t) makes the top top × t (t applies first); popModel() restores
    // the previous top; popping the last entry is ignored.
    void pushModel(const AffineTransform& transform);
    void popModel();
    // Pushes `transform` as the new top as it stands, not composed with the current top:
    // world → an offscreen target's space for the nodes drawn into it. popModel() restores.
    void pushModelReplacing(const AffineTransform& transform);
    const AffineTransform& modelTop() const { return modelStack_.back(); }
    // Replaces projection and view (for offscreen targets); restoreProjection() puts back those
    // of the design size.
    void setProjectionAndView(const Matrix4& projection, const Matrix4& view);
    void restoreProjection();
    const Matrix4& projectionMatrix() const { return projection_; }
    const Matrix4& viewMatrix() const { return view_; }
    // Model matrix for a node: modelTop() × nodeToWorld, as a 4×4 matrix.
    Matrix4 modelMatrix(const AffineTransform& nodeToWorld) const;

    // ---- Drawing -----------------------------------------------------------------------------

    // Draws one quad whose positions are already in world space (apply modelTop() ×
    // node → world to node-space corners; sprites do). texture may be null (untextured
    // program). `linear` chooses the sampling of the texture (switched on the texture when it
    // differs). Quads with the same texture, program, blend and sampling are drawn together at
    // the next flush while batching is on; otherwise, and always for programs other than the
    // two standard ones, the quad is drawn at once (custom uniforms and units other than 0 as
    // the caller left them). Either way the program's built-in matrices are set for a model of
    // identity: world-space vertices give the same eye-space positions ("u_mvMatrix") as
    // node-space ones under the node's transform.
    void drawQuad(const Quad& quad, Texture* texture, GlProgram* program, BlendFunc blend,
                  bool linear);
    // Draws whatever quads are pending. Custom drawing calls it first. A no-op when nothing is
    // pending.
    void flushBatch();
    // The sprite batch switch: disabled means every quad is drawn on its own.
    void setBatchDisabled(bool disabled);
    bool isBatchDisabled() const { return batchDisabled_; }
    size_t pendingQuadCount() const { return pending_.size(); }
    // True while quads of this texture wait in the batch.
    bool isPending(const Texture* texture) const {
        return !pending_.empty() && pendingTexture_ == texture;
    }

    // Draw calls since beginFrame() (every glDrawElements/glDrawArrays of the engine and of
    // custom drawing that reports through addDrawCalls()).
    unsigned drawCallCount() const { return drawCalls_; }
    void addDrawCalls(unsigned count) { drawCalls_ += count; }

    // ---- Context loss ------------------------------------------------------------------------

    // After the GL context was lost and re-created: forgets GL objects of the old context,
    // invalidates the GL state cache, rebuilds every live program (the standard ones included),
    // reloads every live texture and restores the GL defaults of the last setGlDefaults().
    void recoverFromContextLoss();
    // Counts recoveries (0 before the first): GL objects made under an older generation are
    // gone and must be made again (render targets check it before drawing).
    unsigned contextGeneration() const { return contextGeneration_; }

  private:
    Renderer();
    void drawNow(const Quad* quads, size_t count, Texture* texture, GlProgram* program,
                 BlendFunc blend);
    void ensureIndices(size_t quadCount);

    Size designSize_{320.f, 480.f};
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    float clear_[4] = {0.f, 0.f, 0.f, 1.f};
    std::vector<AffineTransform> modelStack_;
    Matrix4 projection_;
    Matrix4 view_;
    bool batchDisabled_ = false;
    unsigned drawCalls_ = 0;
    unsigned contextGeneration_ = 0;

    std::vector<Quad> pending_;
    Texture* pendingTexture_ = nullptr;
    GlProgram* pendingProgram_ = nullptr;
    BlendFunc pendingBlend_;
    std::vector<uint16_t> indices_;
};

}  // namespace stage
