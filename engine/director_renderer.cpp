/*
 * Connects the director's frame hooks to the shared renderer.
 */
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/renderer.h"

namespace stage {

void Director::useRenderer() {
    FrameHooks hooks;
    hooks.beginFrame = [] { Renderer::shared().beginFrame(); };
    hooks.endFrame = [] { Renderer::shared().endFrame(); };
    // The sizes are read on each run, so a view set later is picked up. Installing does not run
    // this hook for a view already set.
    hooks.applyDefaults = [this] {
        const Size pixels = winSizeInPixels();
        Renderer::shared().setGlDefaults(static_cast<int>(pixels.width),
                                         static_cast<int>(pixels.height), winSize());
    };
    hooks.drawCallCount = [] { return Renderer::shared().drawCallCount(); };
    setFrameHooks(std::move(hooks));
}

}  // namespace stage
