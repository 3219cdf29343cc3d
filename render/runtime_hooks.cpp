/*
 * Holds the single hook table by value, so the installer's struct may go afterwards; callers read
 * it at each use and see replacements at once.
 */
#include "render/runtime_hooks.h"

namespace GL2 {
namespace {

RuntimeHooks g_hooks;

}  // namespace

void setRuntimeHooks(const RuntimeHooks& hooks) {
    g_hooks = hooks;
}

const RuntimeHooks& runtimeHooks() {
    return g_hooks;
}

namespace detail {

void orderHitTestNode(void* engineUserData) {
    if (g_hooks.orderHitTestNode != nullptr) {
        g_hooks.orderHitTestNode(
            static_cast<AnimationBuilder::AnimationBuilderNode*>(engineUserData));
    }
}

}  // namespace detail
}  // namespace GL2
