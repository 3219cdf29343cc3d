/*
 * Answers screen-size queries from the director and keeps one process-wide node count, which the
 * public getter copies and the detail accessor hands out by reference.
 */
#include "animation/environment.h"

#include "animation/detail/node_counter.h"
#include "engine/director.h"

namespace AnimationBuilder {

stage::Size getScreenSize() {
    return stage::Director::instance().winSize();
}

int getAnimationBuilderNodeCounter() {
    return detail::animationBuilderNodeCounter();
}

namespace detail {

int& animationBuilderNodeCounter() {
    static int counter = 0;
    return counter;
}

}  // namespace detail
}  // namespace AnimationBuilder
