#pragma once
// One measured frame for benches that draw: the renderer's frame around a visit of `root`,
// then a wait until the GL surface `gl` has finished drawing it, so the time per iteration
// holds the GPU's work and not only the submission. Call on the thread where `gl` is current.

#include "engine/node.h"
#include "engine/renderer.h"
#include "platform/gl_context.h"

namespace mox::bench {

inline void drawFrame(stage::Node& root, platform::HeadlessGlContext& gl) {
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.beginFrame();
    root.visit();
    renderer.endFrame();
    gl.finish();
}

}  // namespace mox::bench
