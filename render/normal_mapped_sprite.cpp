#include "render/normal_mapped_sprite.h"

#include "animation/environment.h"
#include "engine/gl_program.h"
#include "engine/gl_state.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "platform/log.h"
#include "render/light_source.h"
#include "render/lighting_program.h"
#include "render/texture_cache.h"

namespace GL2 {
namespace {

// The lighting program, built on first use and kept for the process (every live program is
// rebuilt after a context loss, so it stays usable); null (logged) when it does not build.
stage::GlProgram* lightingProgram() {
    static stage::GlProgram* program = nullptr;
    if (program != nullptr) {
        return program;
    }
    // create() binds a_position 0, a_color 1, a_texCoord 2 before linking.
    program = stage::GlProgram::create(vsh, psh);
    if (program == nullptr) {
        MOX_LOGE("render",
                 "GL2::NormalMappedSprite::_initShader(): lighting program does not build");
        return nullptr;
    }
    program->retain();
    return program;
}

}  // namespace

NormalMappedSprite::~NormalMappedSprite() {
    if (normalMap_ != nullptr) {
        TextureCache::releaseTexture(normalMap_);
        normalMap_ = nullptr;
    }
}

void NormalMappedSprite::setNormalMap(stage::Texture* normalMap) {
    // The same map again is fine: the caller's new reference replaces the one held.
    if (normalMap_ != nullptr) {
        TextureCache::releaseTexture(normalMap_);
    }
    normalMap_ = normalMap;
    _initShader();
}

void NormalMappedSprite::setTexture(stage::Texture* texture) {
    stage::Sprite::setTexture(texture);
    _initShader();
}

void NormalMappedSprite::_initShader() {
    stage::GlProgram* program = normalMap_ != nullptr ? lightingProgram() : nullptr;
    if (program == nullptr) {
        lighting_ = nullptr;
        uNormal_ = uLightPos_ = uLightTargetPos_ = uColor_ = uLightColor_ = uRadius_ = -1;
        setProgram(nullptr);
        return;
    }
    lighting_ = program;
    uNormal_ = program->uniformLocation("u_normal");
    uLightPos_ = program->uniformLocation("u_lightPos");
    uLightTargetPos_ = program->uniformLocation("u_lightTargetPos");
    uColor_ = program->uniformLocation("u_color");
    uLightColor_ = program->uniformLocation("u_lightColor");
    uRadius_ = program->uniformLocation("u_radius");
    program->setUniform3f(uLightPos_, 0.f, 0.f, 200.f);
    program->setUniform3f(uLightTargetPos_, 0.f, 0.f, 0.f);
    program->setUniform3f(uColor_, 255.f, 255.f, 255.f);
    program->setUniform3f(uLightColor_, 255.f, 255.f, 255.f);
    program->setUniform2f(uRadius_, 0.f, 0.f);
    program->setUniform1i(uNormal_, 1);
    setProgram(program);
}

void NormalMappedSprite::draw() {
    if (lighting_ == nullptr || normalMap_ == nullptr || texture() == nullptr) {
        stage::Sprite::draw();
        return;
    }
    const stage::Size& size = contentSize();
    if (size.width == 0.f || size.height == 0.f) {
        return;
    }
    stage::Renderer::shared().flushBatch();
    lighting_->use();
    const LightUniforms u = lightUniformsFor(currentLight(), AnimationBuilder::getScreenSize());
    lighting_->setUniform3f(uLightPos_, u.lightPos[0], u.lightPos[1], u.lightPos[2]);
    lighting_->setUniform3f(uLightTargetPos_, u.lightTargetPos[0], u.lightTargetPos[1],
                            u.lightTargetPos[2]);
    lighting_->setUniform3f(uColor_, u.color[0], u.color[1], u.color[2]);
    lighting_->setUniform3f(uLightColor_, u.lightColor[0], u.lightColor[1], u.lightColor[2]);
    lighting_->setUniform2f(uRadius_, u.radius[0], u.radius[1]);
    stage::gl::bindTexture2D(1, normalMap_->name());
    lighting_->setUniform1i(uNormal_, 1);
    // Drawn at once (a program of its own is never batched), with the colour texture on unit 0.
    stage::Sprite::draw();
}

}  // namespace GL2
