#include "render/detail/mask_shaders.h"

namespace GL2 {

const char* const mask_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
attribute vec2 a_maskTexCoord;
uniform mat4 u_mvpMatrix;
#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_maskTexCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
varying vec2 v_maskTexCoord;
#endif
void main() {
    gl_Position = u_mvpMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
    v_maskTexCoord = a_maskTexCoord;
}
)";

// The content is premultiplied: its colour is taken out of that form before the masked alpha
// is applied. Fully transparent content (t.a = 0) comes out transparent instead of 0 / 0.
const char* const mask_frag = R"(
#ifdef GL_ES
precision lowp float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
varying mediump vec2 v_maskTexCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
varying vec2 v_maskTexCoord;
#endif
uniform sampler2D u_texture;
uniform sampler2D u_mask;
uniform float u_maskAlpha;
void main() {
    vec4 t = texture2D(u_texture, v_texCoord);
    vec4 m = texture2D(u_mask, v_maskTexCoord);
    vec3 rgb = t.a > 0.0 ? t.rgb / t.a : vec3(0.0);
    gl_FragColor = v_fragmentColor * vec4(rgb, (1.0 - (1.0 - m.a) * u_maskAlpha) * t.a);
}
)";

}  // namespace GL2
