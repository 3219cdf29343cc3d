#pragma once
// Source text of the per-pixel lighting program that normal-mapped sprites draw with.
//
// Attributes: "a_position" (0), "a_color" (1), "a_texCoord" (2). Uniforms: the engine's
// "u_mvpMatrix" and "u_mvMatrix" (engine/gl_program.h), the colour texture "CC_Texture0" on
// unit 0 and the normal map "u_normal" on unit 1, and the light: "u_lightPos",
// "u_lightTargetPos" (vec3, eye space), "u_color" (ambient), "u_lightColor" (vec3) and
// "u_radius" (vec2: inner and outer cone angle in radians); light_source.h computes them.
//
// Per pixel: the normal comes from the normal map's red and green channels (z completes it to
// unit length); its blue channel is the specular strength and, as 128 to its power, the
// shininess. Diffuse plus specular light is limited to a cone around the axis from the light
// to its target, smooth between the inner and the outer angle, and the ambient term is added:
//     rgb = image.rgb × (lightColor × (diffuse + specular) × cone + ambient),  alpha = image.a
// A direction of length 0 (a pixel right under a light at height 0, a light at its own target)
// counts as straight down into the image, so no pixel turns NaN.

namespace GL2 {

extern const char* const vsh;
extern const char* const psh;

}  // namespace GL2
