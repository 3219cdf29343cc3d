/*
 * Sets up the world layer and gives the rest of the program static access to it. Creation
 * publishes the instance in g_MoxWorld, and from then on the engine's update and visit calls drive
 * the animation manager through it. Switches and the controller live outside the instance, so they
 * can be set or used before a world exists. Loading a layer, in contrast, needs the live world,
 * whose render node becomes the parent.
 */
#include "world/mox_world.h"

#include <string>

#include "bridge/platform_bridge.h"
#include "world/detail/runtime_links.h"

MoxWorld* MoxWorld::g_MoxWorld = nullptr;
bool MoxWorld::_isVisible = true;
bool MoxWorld::_isDisplayNativeInfo = false;
stage::Point MoxWorld::_nativeInfoPoint{8.f, 20.f};
bool MoxWorld::_isDisplayTinyNativeInfo = false;
bool MoxWorld::_isShowTouchArea = false;
bool MoxWorld::_isSendTouchEventAll = false;

namespace {
// Page callbacks are registered here without touching g_MoxWorld, so registration does not depend
// on a world being present.
MoxController moxController;
}

stage::Scene* MoxWorld::scene() {
    stage::Scene* scene = stage::Scene::create();
    // When creation fails the scene is still returned, just without a child.
    if (MoxWorld* world = create()) {
        scene->addChild(world, 0);
    }
    return scene;
}

MoxWorld* MoxWorld::create() {
    auto* world = new MoxWorld();
    // init publishes the instance before it can fail; the delete runs the destructor, which clears
    // g_MoxWorld again.
    if (!world->init()) {
        delete world;
        return nullptr;
    }
    world->autorelease();
    return world;
}

MoxWorld::MoxWorld() {
    world::detail::setManagerDefaults();
    setVisible(_isVisible);
}

MoxWorld::~MoxWorld() {
    world::detail::destroyManager();
    // Only the published world clears the pointer, so destroying an older one leaves its successor
    // registered.
    if (g_MoxWorld == this) {
        g_MoxWorld = nullptr;
    }
}

bool MoxWorld::init() {
    g_MoxWorld = this;
    if (!MoxLayer::init()) {
        return false;
    }
    scheduleUpdate(0);
    setTouchEnabled(true);
    return true;
}

void MoxWorld::update(float dt) {
    world::detail::updateManagerFrame(dt);
}

void MoxWorld::visit() {
    world::detail::beginHitOrderPass();
    MoxLayer::visit();
    if (world::detail::isTouchEventEnabled()) {
        PlatformBridge::makeHitTestBounds();
    }
}

MoxWorld* MoxWorld::getMoxWorld() {
    return g_MoxWorld;
}

MoxWorld* MoxWorld::getCurrentScene() {
    return g_MoxWorld;
}

void MoxWorld::show(bool visible) {
    _isVisible = visible;
    if (g_MoxWorld != nullptr) {
        g_MoxWorld->setVisible(visible);
    }
}

bool MoxWorld::isShown() {
    return _isVisible;
}

void MoxWorld::setAnimationBuilderJson(const char* path, const char* layerName) {
    // Without a world there is no parent node, so the request is dropped, not queued, and the
    // caller gets no sign of it.
    if (path == nullptr || layerName == nullptr || g_MoxWorld == nullptr) {
        return;
    }
    // "/Content/a.json" is read as "Content/a.json". Only the read uses the shortened form;
    // buildLayer receives the path as the caller gave it.
    const char* relative = path[0] == '/' ? path + 1 : path;
    std::string text;
    if (!world::detail::readProjectFile(relative, text)) {
        return;
    }
    world::detail::buildLayer(layerName, text, moxController, g_MoxWorld->renderNode_, path);
}

void MoxWorld::enterBackground() {}

void MoxWorld::enterForeground() {}

void MoxWorld::toggleNativeInfo(bool show, int x, int y) {
    _isDisplayNativeInfo = show;
    // The point is stored even when show is false, so hiding the information also replaces its
    // position.
    _nativeInfoPoint = stage::Point{static_cast<float>(x), static_cast<float>(y)};
}

void MoxWorld::toggleTinyNativeInfo(bool show) {
    _isDisplayTinyNativeInfo = show;
}

bool MoxWorld::isDisplayNativeInfo() {
    return _isDisplayNativeInfo;
}

bool MoxWorld::isDisplayTinyNativeInfo() {
    return _isDisplayTinyNativeInfo;
}

stage::Point MoxWorld::getDisplayNativeInfoPoint() {
    return _nativeInfoPoint;
}

bool MoxWorld::isShowTouchArea() {
    return _isShowTouchArea;
}

void MoxWorld::setIsShowTouchArea(bool show) {
    _isShowTouchArea = show;
}

void MoxWorld::setIsSendTouchEventAll(bool all) {
    _isSendTouchEventAll = all;
}

bool MoxWorld::isSendTouchEventAll() {
    return _isSendTouchEventAll;
}

MoxController& MoxWorld::controller() {
    return moxController;
}

void MoxWorld::addCallback(const CallbackParam& param) {
    moxController.addCallback(param);
}

CCCallback<MoxController>* MoxWorld::addCCCallback(const CallbackParam& param,
                                                   AnimationBuilder::AnimationBuilderNodeRoot& root,
                                                   AnimationBuilder::AnimationBuilderNode& node) {
    return moxController.addCCCallback(param, root, node);
}

void MoxWorld::removeCallback(int id) {
    moxController.removeCallback(id);
}

void MoxWorld::removeAllCallback() {
    moxController.removeAllCallback();
}
