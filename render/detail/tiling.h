#pragma once
// Letting a texture repeat, for the node kinds that tile their image.

namespace stage {
class Texture;
}

namespace GL2::detail {

// When both of the texture's pixel sides are powers of two: min and mag filter LINEAR, wrap S
// and T REPEAT, true. Otherwise shows the engine's message box titled "Invalid Texture" with
// "Cannot tile texture: (dimessions[W, H] should both be 2^N)." and returns false, the
// texture unchanged. Null: false, nothing shown.
bool setRepeatIfPowerOfTwo(stage::Texture* texture);

}  // namespace GL2::detail
