/*
 * Draws the content of a render target through a second texture whose alpha masks it. The factory
 * builds the target first, then compiles the mask program and looks up its uniforms, and it hands
 * out an object only when both steps succeed. Drawing takes the quad of the target's sprite, pairs
 * its corners with coordinates in the mask region, and sends four vertices with the content on
 * texture unit 0 and the mask on unit 1. The object holds a reference on the mask texture and one
 * on its program for its whole life.
 */
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/color.h"
#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "platform/log.h"
#include "render/detail/mask_shaders.h"
#include "render/mask.h"

namespace GL2 {

namespace {

constexpr const char* kTag = "GL2";

// One vertex of the masked quad: the render target sprite's vertex and a mask coordinate.
struct MaskVertex {
    float x, y, z;
    stage::Color4B color;
    float u, v;
    float maskU, maskV;
};
// The offsets and stride given to GL in draw() rely on this packing: 12 bytes of position, 4 of
// colour, 8 of content coordinates and 8 of mask coordinates make 32.
static_assert(sizeof(MaskVertex) == 32);

}  // namespace

Mask::MaskTexture* Mask::MaskTexture::create(int width, int height, stage::Texture* mask,
                                             const stage::Rect& uv, bool rotated, bool antiAlias) {
    if (mask == nullptr) {
        MOX_LOGE(kTag, "GL2::Mask::MaskTexture::create(): no mask texture");
        return nullptr;
    }
    auto* target = new MaskTexture(mask, uv, rotated);
    target->setDevicePixels(true);
    // The target first: a size that makes none leaves nothing built.
    if (!target->initTarget(float(width), float(height), antiAlias) || !target->_initShader()) {
        // The destructor copes with a half-built object: program_ is still null here, so just the
        // mask reference is dropped.
        target->release();
        return nullptr;
    }
    target->autorelease();
    return target;
}

// The mask must not be null, since it is retained without a check; create() tests it beforehand.
Mask::MaskTexture::MaskTexture(stage::Texture* mask, const stage::Rect& uv, bool rotated)
    : mask_(mask), uv_(uv), rotated_(rotated) {
    mask_->retain();
}

Mask::MaskTexture::~MaskTexture() {
    if (program_ != nullptr) {
        program_->release();
    }
    mask_->release();
}

// The program stays in a local variable until it has linked. A failure releases it there and
// leaves program_ null, so the destructor does not release it a second time.
bool Mask::MaskTexture::_initShader() {
    stage::GlProgram* program = stage::GlProgram::createEmpty();
    if (!program->initWithSources(mask_vert, mask_frag)) {
        program->release();
        return false;
    }
    // Attribute slots take effect at link time, so they must be bound before link().
    program->bindAttribute(stage::GlProgram::kAttributePosition, stage::gl::kAttribPosition);
    program->bindAttribute(stage::GlProgram::kAttributeColor, stage::gl::kAttribColor);
    program->bindAttribute(stage::GlProgram::kAttributeTexCoord, stage::gl::kAttribTexCoord);
    program->bindAttribute(stage::GlProgram::kAttributeMaskTexCoord,
                           stage::gl::kAttribMaskTexCoord);
    if (!program->link()) {
        program->release();
        return false;
    }
    program->updateUniforms();
    program_ = program;
    textureLocation_ = program->uniformLocation("u_texture");
    maskLocation_ = program->uniformLocation("u_mask");
    maskAlphaLocation_ = program->uniformLocation("u_maskAlpha");
    program->setUniform1f(maskAlphaLocation_, alpha());
    return true;
}

// Turns the stored fractions into texture pixels: an x of 0.25 on a mask 512 pixels wide gives
// 128.
stage::Rect Mask::MaskTexture::getTextureUVRect() const {
    const float w = float(mask_->pixelWidth());
    const float h = float(mask_->pixelHeight());
    return stage::Rect(uv_.origin.x * w, uv_.origin.y * h, uv_.size.width * w, uv_.size.height * h);
}

void Mask::MaskTexture::draw() {
    stage::Sprite* content = sprite();
    if (content == nullptr || program_ == nullptr) {
        return;
    }
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.flushBatch();
    program_->use();
    program_->setBuiltinUniforms(drawnTransform());
    stage::gl::enableVertexAttribs(stage::gl::kVertexAttribFlagPosColorTex |
                                   stage::gl::kVertexAttribFlagMaskTexCoord);
    // The fragment shader outputs colour that is no longer premultiplied, so the blend has to
    // multiply by source alpha.
    stage::gl::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    stage::gl::bindTexture2D(0, content->texture()->name());
    program_->setUniform1i(textureLocation_, 0);
    stage::gl::bindTexture2D(1, mask_->name());
    program_->setUniform1i(maskLocation_, 1);

    const stage::Quad& quad = content->localQuad();
    const float minX = uv_.minX();
    const float minY = uv_.minY();
    const float maxX = uv_.maxX();
    const float maxY = uv_.maxY();
    const float texW = float(mask_->pixelWidth());
    const float texH = float(mask_->pixelHeight());
    // Corners top-left, bottom-left, top-right, bottom-right: a triangle strip.
    const stage::V3fC4bT2f* corners[4] = {&quad.tl, &quad.bl, &quad.tr, &quad.br};
    float mask[4][2];
    if (!rotated_) {
        // The top corners take maxY and the bottom ones minY, in the strip order of corners.
        const float m[4][2] = {{minX, maxY}, {minX, minY}, {maxX, maxY}, {maxX, minY}};
        std::copy(&m[0][0], &m[0][0] + 8, &mask[0][0]);
    } else {
        // The region is stored turned, so its height runs along u and its width along v, each
        // rescaled through pixels. With a 200 × 100 mask and a region of 0.5 × 0.2, across is 0.2
        // × 100 / 200 = 0.1 and down is 0.5 × 200 / 100 = 1.0.
        const float across = uv_.size.height * texH / texW;
        const float down = uv_.size.width * texW / texH;
        const float m[4][2] = {
            {minX, minY}, {minX + across, minY}, {minX, minY + down}, {minX + across, minY + down}};
        std::copy(&m[0][0], &m[0][0] + 8, &mask[0][0]);
    }
    MaskVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        const stage::V3fC4bT2f& c = *corners[i];
        vertices[i] = {c.x, c.y, c.z, stage::Color4B{}, c.u, c.v, mask[i][0], mask[i][1]};
    }

    // With no buffer bound, GL reads the pointers below as client memory; otherwise it would take
    // them as offsets into the buffer. The vertices array must therefore live until glDrawArrays.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    constexpr GLsizei stride = sizeof(MaskVertex);
    const auto* base = reinterpret_cast<const uint8_t*>(vertices);
    glVertexAttribPointer(stage::gl::kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(MaskVertex, x));
    glVertexAttribPointer(stage::gl::kAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(MaskVertex, u));
    glVertexAttribPointer(stage::gl::kAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          base + offsetof(MaskVertex, color));
    glVertexAttribPointer(stage::gl::kAttribMaskTexCoord, 2, GL_FLOAT, GL_FALSE, stride,
                          base + offsetof(MaskVertex, maskU));
    // Sent at each draw because alpha may have changed since linking. It sets the mask's strength:
    // a mask alpha of 0.25 at strength 0.5 keeps 1 − 0.75 × 0.5 = 0.625 of the content's alpha,
    // and strength 0 leaves the content unmasked.
    program_->setUniform1f(maskAlphaLocation_, alpha());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    renderer.addDrawCalls(1);
}

}  // namespace GL2
