#pragma once
// Source text of the mask program (attributes a_position 0, a_color 1, a_texCoord 2,
// a_maskTexCoord 3; samplers u_texture on unit 0, u_mask on unit 1; strength u_maskAlpha).

namespace GL2 {

extern const char* const mask_vert;
extern const char* const mask_frag;

}  // namespace GL2
