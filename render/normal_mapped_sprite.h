#pragma once
// An engine sprite that draws lit by the current light (light_source.h) through the lighting
// program (lighting_program.h), with a normal map beside its colour texture.
//
// Program: with a normal map the sprite draws with the lighting program (one program shared
// by every normal-mapped sprite, kept for the process); without one it draws as
// a plain engine sprite ("ShaderPositionTextureColor" with a texture, "ShaderPositionColor"
// without). The choice is made again whenever the texture or the normal map changes.
//
// Drawing with a normal map flushes the engine's sprite batch and draws on its own: the light
// uniforms are set from the current light, the normal map is bound to texture unit 1 and the
// colour texture to unit 0. The colour is the lit texture (the node's colour and alpha are not
// applied); without a current light it is black, its alpha kept.
//
// GL thread only.

#include "engine/sprite.h"

namespace stage {
class GlProgram;
class Texture;
}  // namespace stage

namespace GL2 {

class NormalMappedSprite : public stage::Sprite {
  public:
    NormalMappedSprite() = default;
    // Gives the normal map back through GL2::TextureCache::releaseTexture.
    ~NormalMappedSprite() override;

    // Takes over one reference the caller holds on normalMap (null: none); the previous normal
    // map is given back through GL2::TextureCache::releaseTexture. Chooses the program again.
    void setNormalMap(stage::Texture* normalMap);
    stage::Texture* normalMap() const { return normalMap_; }

    // As the engine sprite's, then chooses the program again.
    void setTexture(stage::Texture* texture) override;

    // Chooses the program: the lighting program with a normal map (uniform locations looked
    // up, start values set), the standard ones without (locations cleared to −1).
    void _initShader();
    // True while the sprite draws with the lighting program.
    bool isLit() const { return lighting_ != nullptr; }

    void draw() override;

  private:
    stage::Texture* normalMap_ = nullptr;
    stage::GlProgram* lighting_ = nullptr;  // not retained: setProgram() holds it
    int uNormal_ = -1;
    int uLightPos_ = -1;
    int uLightTargetPos_ = -1;
    int uColor_ = -1;
    int uLightColor_ = -1;
    int uRadius_ = -1;
};

}  // namespace GL2
