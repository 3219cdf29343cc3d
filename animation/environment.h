#pragma once
// What the animation runtime reads of its surroundings: the screen size, the frame-rate
// constants and the count of live animation nodes.

#include "engine/geometry.h"

namespace AnimationBuilder {

// The director's window size in points (the design resolution), read on each call; 0 × 0
// while no GL view exists.
stage::Size getScreenSize();

// 60: frames per second of a timeline when its layer root gives no rate of its own.
inline constexpr float getFPS() {
    return 60.f;
}
// 15: the lowest rate playback catches up for; one player update advances its timeline by at
// most (layer rate / 15) frames before speed is applied.
inline constexpr float getMinFPS() {
    return 15.f;
}

// Number of animation nodes alive.
int getAnimationBuilderNodeCounter();

}  // namespace AnimationBuilder
