/*
 * Looks up the GL view or scheduler through the director at each call, so nothing is held across a
 * view change except the one cached height; the retina scale is a plain variable here.
 */
#include "render/environment.h"

#include "engine/director.h"
#include "engine/gl_view.h"

namespace GL2 {
namespace {

float g_retinaScale = 1.f;

}  // namespace

float _getDesignResolutionWidth() {
    const stage::GLView* view = stage::Director::instance().glView();
    return view != nullptr ? view->designResolutionSize().width : 320.f;
}

float _getDesignResolutionHeight() {
    const stage::GLView* view = stage::Director::instance().glView();
    return view != nullptr ? view->designResolutionSize().height : 480.f;
}

float getDesignResolutionHeight() {
    // A first call made before a GL view exists fixes the fallback 480 for the rest of the
    // process.
    static const float height = _getDesignResolutionHeight();
    return height;
}

void setUpdateTimeSpeed(float speed) {
    stage::Director::instance().scheduler().setTimeScale(speed);
}

float getUpdateTimeSpeed() {
    return stage::Director::instance().scheduler().timeScale();
}

void setRetinaScale(float scale) {
    g_retinaScale = scale;
}

float getRetinaScale() {
    return g_retinaScale;
}

}  // namespace GL2
