/*
 * Forwards the world's set-up, frame, teardown and layer-building steps to the animation manager,
 * the touch test and the file cache. It keeps no state of its own. Project text is copied out of
 * the cache by readProjectFile, and buildLayer passes such text to the manager together with the
 * controller and the world node.
 */
#include "world/detail/runtime_links.h"

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "animation/touch_test.h"
#include "bridge/platform_bridge.h"
#include "engine/node.h"
#include "render/node.h"
#include "world/mox_controller.h"

namespace world::detail {

using AnimationBuilder::AnimationBuilderManager;

void setManagerDefaults() {
    AnimationBuilderManager::setIsAntiAliasDefault(false);
    AnimationBuilderManager::setIsTextAntiAliasDefault(false);
    AnimationBuilderManager::setIsEnableFiltering(false);
    AnimationBuilderManager::installHooks();
    // The host's snapshot is the hit bounds list; its clipping rectangles come from the list's
    // own record, so the host's UI thread never reaches into the scene.
    PlatformBridge::setHitBoundsBuilder(&AnimationBuilder::TouchTest::updateHitBoundsList);
    PlatformBridge::setScissorLookup(&AnimationBuilder::TouchTest::getScisserRectFromHitBoundsList);
}

void updateManagerFrame(float dt) {
    AnimationBuilderManager::updateFrame(dt);
}

void destroyManager() {
    AnimationBuilderManager::destroy();
}

bool isTouchEventEnabled() {
    return AnimationBuilderManager::isEnableTouchEvent();
}

void beginHitOrderPass() {
    AnimationBuilder::TouchTest::initOrderHitTestNode();
}

bool readProjectFile(const std::string& path, std::string& text) {
    unsigned int size = 0;
    const char* bytes =
        AnimationBuilder::FileCache::sharedFileCache()->readFile(path.c_str(), &size);
    // On failure `text` keeps its old content, so callers must look at the result; an empty file
    // that yields a pointer counts as success.
    if (bytes == nullptr) {
        return false;
    }
    text.assign(bytes, size);
    return true;
}

void buildLayer(const std::string& layerName, const std::string& text, MoxController& controller,
                GL2::NodeBase& world, const std::string& path) {
    // The text goes on as a bare pointer without its length, so a zero byte inside it would end it
    // early.
    AnimationBuilderManager::setJsonData(layerName.c_str(), text.c_str(), &controller, &world,
                                         path.c_str());
}

}  // namespace world::detail
