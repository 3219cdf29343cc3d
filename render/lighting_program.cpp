/*
 * Holds the two shader sources that light a sprite pixel by pixel. The vertex stage passes on each
 * pixel's eye-space position, and the fragment stage compares it with the light's position and
 * target. Varyings must keep the same name and type in both sources, or the program won't link.
 */
#include "render/lighting_program.h"

namespace GL2 {

// v_position skips the projection because the light uniforms are in eye space too.
const char* const vsh = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_mvpMatrix;
uniform mat4 u_mvMatrix;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec4 v_position;
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
    v_position = u_mvMatrix * a_position;
}
)";

// Red and green of 0.5 give xy = 0 and z = 1, a normal facing the viewer. Blue 0 removes the
// highlight. For the cone, inner 0.2, outer 0.4 and angle 0.3 give span -0.2, t = 0.5 and lumi
// 0.5; equal angles give a hard edge through step().
const char* const psh = R"(
precision mediump float;
varying vec4 v_color;
varying vec2 v_texCoord;
varying vec4 v_position;
uniform sampler2D CC_Texture0;
uniform sampler2D u_normal;
uniform vec3 u_lightPos;
uniform vec3 u_lightTargetPos;
uniform vec3 u_color;
uniform vec3 u_lightColor;
uniform vec2 u_radius;
// A zero vector (a pixel right under a light at height 0, or a light at its own target)
// stands for the direction straight down into the image, so every value stays finite.
vec3 directionOf(vec3 v) {
    float len = length(v);
    return len > 0.0 ? normalize(v) : vec3(0.0, 0.0, -1.0);
}
void main() {
    vec4 img = texture2D(CC_Texture0, v_texCoord);
    vec4 nm = texture2D(u_normal, v_texCoord);
    vec2 xy = nm.rg * 2.0 - 1.0;
    // Clamped: texels beyond the unit circle would take the root of a negative number.
    float z = sqrt(max(0.0, 1.0 - dot(xy, xy)));
    vec3 n = normalize(vec3(xy, z));
    vec3 lt = directionOf(u_lightTargetPos - u_lightPos);
    vec3 l = directionOf(vec3(v_position.xy, 0.0) - u_lightPos);
    float specular = nm.b * pow(max(0.0, dot(vec3(0.0, 0.0, 1.0), reflect(l, n))),
                                pow(128.0, nm.b));
    float angle = atan(length(cross(lt, l)), dot(lt, l));
    // 1 inside the inner cone, 0 outside the outer one, smooth between; written out because
    // smoothstep() is undefined for a falling edge and for equal edges.
    float span = u_radius.x - u_radius.y;
    float t = span != 0.0 ? clamp((angle - u_radius.y) / span, 0.0, 1.0) : step(angle, u_radius.x);
    float lumi = t * t * (3.0 - 2.0 * t);
    float diffuse = max(0.0, dot(n, -l));
    gl_FragColor = vec4(img.rgb * (u_lightColor * (diffuse + specular) * lumi + u_color), img.a);
}
)";

}  // namespace GL2
