/*
 * Turns host events into engine calls: surface creation, frames, app pause and resume, touches and
 * hit tests. The first usable surface builds the GL view and starts the app; once the director has
 * a view, later surface calls only restore GL state. Touch sets are split into parallel arrays for
 * that view, while hit tests bypass it and use the two design scales, which are shared with the
 * host's UI thread through relaxed atomics. The remaining functions forward to the world, the
 * asset loader, the web view bridge or the command table.
 */
#include "bridge/host_entry.h"

#include <algorithm>
#include <atomic>

#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/application.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/notification_center.h"
#include "engine/renderer.h"
#include "platform/log.h"
#include "proxy/asset_loader.h"
#include "render/environment.h"
#include "world/app_delegate.h"
#include "world/mox_animation_cg.h"
#include "world/mox_world.h"

namespace {

// The fixed layout space. Width and height are fitted separately, so a surface with another aspect
// ratio stretches the picture and needs its own scale per axis.
constexpr float kDesignWidth = 320.f;
constexpr float kDesignHeight = 480.f;

// The GL context was lost and re-created: programs, textures and GL defaults come back.
void restoreAfterContextLoss() {
    // The renderer recovers before the foreground event is posted, and the GL defaults are set
    // last.
    stage::Renderer::shared().recoverFromContextLoss();
    stage::NotificationCenter::instance().post(stage::kEventComeToForeground);
    stage::Director::instance().setGLDefaultValues();
}

// Needs width and height of at least 1, since both are divisors below; nativeInit checks this. A
// 1080 x 1920 surface gives scales of about 0.296 and 0.25, and a retina scale of max(3.375, 4) =
// 4.
void firstStart(int width, int height) {
    stage::Director::instance().useRenderer();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    stage::Director& director = stage::Director::instance();
    director.setGLView(view);
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, stage::ResolutionPolicy::ExactFit);
    director.setGLDefaultValues();
    // The host's UI thread may already ask for hit tests, which read the scales.
    std::atomic_ref<float>(g_designScaleX)
        .store(kDesignWidth / static_cast<float>(width), std::memory_order_relaxed);
    std::atomic_ref<float>(g_designScaleY)
        .store(kDesignHeight / static_cast<float>(height), std::memory_order_relaxed);
    // Labels render their text at the surface's pixel density.
    GL2::setRetinaScale(std::max(static_cast<float>(width) / kDesignWidth,
                                 static_cast<float>(height) / kDesignHeight));
    // The app runs last, when the view, the GL defaults and the scales are already in place.
    stage::Application& app = stage::Application::instance();
    app.setDelegate(&AppDelegate::create());
    app.run();
}

// One of the GL view's touch-set entries (begin, move, end, cancel).
using TouchSetHandler = void (stage::GLView::*)(int count, const int* ids, const float* xs,
                                                const float* ys);

// Hands a touch set to the GL view in its array form.
void deliverTouches(TouchSetHandler handle, const std::vector<HostEntry::Touch>& touches) {
    // Touches that arrive before the first start have no view to go to and are dropped, as are
    // empty sets.
    stage::GLView* view = stage::Director::instance().glView();
    if (view == nullptr || touches.empty())
        return;
    // Index i in all three arrays describes the same finger. The arrays are locals, so the
    // pointers handed to the view are valid only during the call.
    std::vector<int> ids;
    std::vector<float> xs;
    std::vector<float> ys;
    for (const auto& touch : touches) {
        ids.push_back(touch.id);
        xs.push_back(touch.x);
        ys.push_back(touch.y);
    }
    (view->*handle)(static_cast<int>(touches.size()), ids.data(), xs.data(), ys.data());
}

}  // namespace

void HostEntry::nativeInit(int width, int height, unsigned char disableBatch) {
    // An existing view marks a context loss. This is tested before the size, so a re-creation call
    // restores GL state even with a size of 0.
    if (stage::Director::instance().hasGLView()) {
        // The size is not used here: the view keeps the size of the first start.
        restoreAfterContextLoss();
    } else if (width <= 0 || height <= 0) {
        MOX_LOGE("main", "HostEntry::nativeInit(): surface size %dx%d is not usable", width,
                 height);
        // No view has been set at this point, so a later call with a usable size still performs
        // the first start.
        return;
    } else {
        firstStart(width, height);
    }
    // Applied on both paths, so each surface creation sets the batching choice anew.
    stage::Renderer::shared().setBatchDisabled(disableBatch == 1);
}

void HostEntry::setSystemInfo(int64_t nativeHeap, int64_t javaHeap) {
    // Unsigned words make the sum below wrap instead of overflowing: 2,000,000,000 + 1,000,000,000
    // is stored as -1,294,967,296.
    const auto nativeLow = static_cast<uint32_t>(nativeHeap);
    const auto javaLow = static_cast<uint32_t>(javaHeap);
    g_usedNativeHeap = static_cast<int32_t>(nativeLow);
    g_usedJavaHeap = static_cast<int32_t>(javaLow);
    // The sum wraps in 32 bits as the host's figures do.
    g_usedMemorySize = static_cast<int32_t>(nativeLow + javaLow);
}

void HostEntry::renderFrame() {
    stage::Director::instance().mainLoop();
}

void HostEntry::pause() {
    if (AppDelegate* app = AppDelegate::shared())
        app->applicationDidEnterBackground();
}

void HostEntry::resume() {
    if (AppDelegate* app = AppDelegate::shared())
        app->applicationWillEnterForeground();
}

void HostEntry::touchesBegan(const std::vector<Touch>& touches) {
    deliverTouches(&stage::GLView::handleTouchesBegin, touches);
}

void HostEntry::touchesMoved(const std::vector<Touch>& touches) {
    deliverTouches(&stage::GLView::handleTouchesMove, touches);
}

void HostEntry::touchesEnded(const std::vector<Touch>& touches) {
    deliverTouches(&stage::GLView::handleTouchesEnd, touches);
}

void HostEntry::touchesCancelled(const std::vector<Touch>& touches) {
    deliverTouches(&stage::GLView::handleTouchesCancel, touches);
}

// Converts view pixels to design units, in which the hit rectangles are compared: on a 640 pixel
// wide view, x = 320 becomes 160. Until the first start both scales are 1.
bool HostEntry::hitTest(float x, float y) {
    const float scaleX = std::atomic_ref<float>(g_designScaleX).load(std::memory_order_relaxed);
    const float scaleY = std::atomic_ref<float>(g_designScaleY).load(std::memory_order_relaxed);
    return PlatformBridge::hitTestAnimationBuilderNode(x * scaleX, y * scaleY);
}

void HostEntry::showGL(int value) {
    MoxWorld::show(value == 1);
}

std::string HostEntry::getCachedFilePath(const std::string& nameOrUrl) {
    return ABAssetLoader::getCachedFilePath(nameOrUrl);
}

void HostEntry::setContentPath(const std::string& contentPath,
                               const std::string& staticContentUrl) {
    ABAssetLoader::setContentPath(contentPath, staticContentUrl);
}

void HostEntry::purgeCachedData() {
    WebViewBridge::clearUnusedJsonCacheForcibly();
}

void HostEntry::startGameCG() {
    MOX_LOGD("main", "Java_jp_kelo_mox_Mox_startGameCG");
    MoxAnimationCG::animation_cg_play();
}

bool HostEntry::isBuiltinCommand(const std::string& name) {
    return bridge::detail::findBuiltinCommand(name) != nullptr;
}
