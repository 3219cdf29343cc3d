#pragma once
// The engine's cache of GL server state: the current program, the blend function, the 2D
// textures bound on units 0 and 1 and the enabled vertex attribute arrays 0–3. Every engine and
// runtime drawing call that changes these goes through here, so redundant GL calls are skipped.
// GL thread only. After a context loss, or after code that changed this state behind the
// cache's back, call invalidate().

#include <cstdint>

namespace stage::gl {

// Vertex attribute indices every engine program binds its attributes to.
enum VertexAttrib : unsigned {
    kAttribPosition = 0,      // "a_position"
    kAttribColor = 1,         // "a_color"
    kAttribTexCoord = 2,      // "a_texCoord"
    kAttribMaskTexCoord = 3,  // "a_maskTexCoord"
};

// Bits for enableVertexAttribs(): bit i enables attribute array i.
enum VertexAttribFlag : uint32_t {
    kVertexAttribFlagNone = 0,
    kVertexAttribFlagPosition = 1u << kAttribPosition,
    kVertexAttribFlagColor = 1u << kAttribColor,
    kVertexAttribFlagTexCoord = 1u << kAttribTexCoord,
    kVertexAttribFlagMaskTexCoord = 1u << kAttribMaskTexCoord,
    kVertexAttribFlagPosColorTex =
        kVertexAttribFlagPosition | kVertexAttribFlagColor | kVertexAttribFlagTexCoord,
};

// Forgets everything cached; the next call of each kind reaches GL.
void invalidate();

// glUseProgram when `program` (a GL program name, 0 for none) is not the current one.
void useProgram(unsigned program);
// Deletes the GL program and forgets it if it was current.
void deleteProgram(unsigned program);

// Sets the colour blend factors (GL enums such as GL_ONE, GL_ONE_MINUS_SRC_ALPHA). The alpha
// channel always blends with (ONE, ONE_MINUS_SRC_ALPHA), so an opaque destination stays
// opaque whatever the colour factors are. (ONE, ZERO) turns blending off.
void blendFunc(unsigned source, unsigned destination);
// Restores the engine's default blending, (ONE, ONE_MINUS_SRC_ALPHA) on premultiplied colour.
void blendResetToDefault();

// Binds a 2D texture (GL name, 0 for none) to texture unit `unit` (0 or 1; higher units are
// bound without caching) when it is not bound there already. Afterwards `unit` is the active
// texture unit, so texture parameter and upload calls that follow act on this texture.
void bindTexture2D(unsigned unit, unsigned texture);
// Deletes the GL texture and forgets it on every unit where it was bound.
void deleteTexture(unsigned texture);

// Enables exactly the attribute arrays whose bits are set in `flags` (bits 0–3), disabling
// the others among 0–3.
void enableVertexAttribs(uint32_t flags);

// For tests: how many GL calls the cache has let through since the last invalidate().
unsigned passedCallCount();

}  // namespace stage::gl
