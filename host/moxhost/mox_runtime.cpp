/*
 * Turns the runner's calls into calls on the engine's static entry points, adapting the arguments
 * on the way: one finger becomes a list of one touch, an empty node name becomes a null pointer.
 * The class adds no fields, so what it reports, such as hit rectangles or the frame interval, is
 * read from engine globals that a second instance would share. surfaceCreated has to come first,
 * since it initializes the engine and installs the scripted keyboard that keyboard() types into.
 */
#include "host/moxhost/mox_runtime.h"

#include "animation/manager.h"
#include "bridge/host_entry.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/director.h"
#include "engine/edit_box.h"
#include "world/mox_world.h"

namespace moxhost {

void MoxRuntime::surfaceCreated(int width, int height) {
    // Sprite batching stays on, as on a device whose host does not switch it off.
    HostEntry::nativeInit(width, height, 0);
    // This host has no device keyboard: text fields are typed into by the script's key lines.
    stage::scripted_keyboard::install();
}

void MoxRuntime::frame() {
    HostEntry::renderFrame();
}

std::string MoxRuntime::command(const std::string& text) {
    return WebViewBridge::callFromJavaScript(text.c_str());
}

void MoxRuntime::touch(TouchPhase phase, int id, float x, float y) {
    // Several fingers reach the engine as separate calls with one touch each, told apart only by
    // id.
    const std::vector<HostEntry::Touch> touches{{id, x, y}};
    switch (phase) {
        case TouchPhase::Began:
            HostEntry::touchesBegan(touches);
            break;
        case TouchPhase::Moved:
            HostEntry::touchesMoved(touches);
            break;
        case TouchPhase::Ended:
            HostEntry::touchesEnded(touches);
            break;
        case TouchPhase::Cancelled:
            HostEntry::touchesCancelled(touches);
            break;
    }
}

void MoxRuntime::showGL(int value) {
    HostEntry::showGL(value);
}

bool MoxRuntime::hitTest(float x, float y) {
    return HostEntry::hitTest(x, y);
}

bool MoxRuntime::loadLayer(const std::string& layer, const std::string& file) {
    MoxWorld::setAnimationBuilderJson(file.c_str(), layer.c_str());
    // Success is judged by looking the layer up afterwards: null means that no data is held under
    // that name. The setter takes the file before the layer, the reverse of this method's
    // parameters.
    return AnimationBuilder::AnimationBuilderManager::getAnimeData(layer.c_str()) != nullptr;
}

bool MoxRuntime::playTag(const std::string& layer, const std::string& tag,
                         const std::string& node) {
    return AnimationBuilder::AnimationBuilderManager::play(
        layer.c_str(), tag.c_str(), node.empty() ? nullptr : node.c_str(),
        AnimationBuilder::LoopFlag::Default, nullptr, 0.f, nullptr, 1.f);
}

void MoxRuntime::keyboard(KeyKind key, const std::string& text) {
    namespace keys = stage::scripted_keyboard;
    switch (key) {
        case KeyKind::Type:
            keys::type(text);
            break;
        case KeyKind::Backspace:
            keys::backspace();
            break;
        case KeyKind::Return:
            keys::pressReturn();
            break;
        case KeyKind::Cancel:
            keys::cancel();
            break;
    }
}

std::vector<HitRect> MoxRuntime::hitRectangles() const {
    // The lock covers the whole copy, and the caller gets its own vector, which stays valid after
    // the lock is released.
    std::lock_guard lock(g_hitBoundsMutex);
    std::vector<HitRect> rects;
    rects.reserve(g_hitBoundsList.size());
    for (const auto& r : g_hitBoundsList) {
        rects.push_back({r.x, r.y, r.width, r.height});
    }
    return rects;
}

void MoxRuntime::enterBackground() {
    HostEntry::pause();
}

void MoxRuntime::enterForeground() {
    HostEntry::resume();
}

double MoxRuntime::frameInterval() const {
    return stage::Director::instance().animationInterval();
}

}  // namespace moxhost
