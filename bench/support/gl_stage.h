#pragma once
// GL set-up shared by benches that draw through the director: a headless GLES2 surface of
// width × height pixels, made current on the calling thread, with a GL view of the same
// frame size fitted exactly over a 320 × 480 design space.
//
// Returns null when no GLES2 context can be had (nothing else is set up then); the caller
// owns the context and keeps it alive while anything draws. Call on the GL thread only.

#include <memory>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "platform/gl_context.h"

namespace mox::bench {

inline std::unique_ptr<platform::HeadlessGlContext> makeGlStage(int width, int height) {
    std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(width, height);
    if (context != nullptr) {
        context->makeCurrent();
        stage::GLView* view = stage::GLView::create();
        view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
        view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
        stage::Director::instance().setGLView(view);
    }
    return context;
}

}  // namespace mox::bench
