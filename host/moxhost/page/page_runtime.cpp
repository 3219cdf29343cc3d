/*
 * Creates the surface through the base runtime, then gives the shared renderer a zero-alpha clear
 * colour.
 */
#include "host/moxhost/page/page_runtime.h"

#include "engine/renderer.h"

namespace moxhost::page {

void PageRuntime::surfaceCreated(int width, int height) {
    MoxRuntime::surfaceCreated(width, height);
    stage::Renderer::shared().setClearColor(0.f, 0.f, 0.f, 0.f);
}

}  // namespace moxhost::page
