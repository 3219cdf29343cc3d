#pragma once
// Letting a texture repeat, for the node kinds that tile their image (tiling sprites, masks).

namespace stage {
class Texture;
}

namespace GL2::detail {

// True when both of the texture's pixel sides are powers of two. Otherwise shows the engine's
// message box titled "Invalid Texture" with "Cannot tile texture: (dimessions[W, H] should
// both be 2^N)." and returns false. Null: false, nothing shown.
bool checkTileable(const stage::Texture* texture);

// Min and mag filter LINEAR, wrap S and T REPEAT on the texture (every node showing it repeats
// from then on).
void setRepeat(stage::Texture* texture);

}  // namespace GL2::detail
