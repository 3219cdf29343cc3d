/*
 * Translates the engine's launch, background and foreground events into calls on the director, the
 * sound functions and the world, through one delegate that is created on demand.
 */
#include "world/app_delegate.h"

#include "engine/director.h"
#include "world/audio_links.h"
#include "world/mox_world.h"

namespace {
AppDelegate* g_delegate = nullptr;
}

AppDelegate* AppDelegate::shared() {
    return g_delegate;
}

AppDelegate& AppDelegate::create() {
    if (g_delegate == nullptr) {
        g_delegate = new AppDelegate();
    }
    return *g_delegate;
}

bool AppDelegate::applicationDidFinishLaunching() {
    // The GL view was handed to the director by the surface start; run the one scene.
    stage::Director::instance().runWithScene(MoxWorld::scene());
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    stage::Director::instance().stopAnimation();
    world::pauseBackgroundMusic();
    world::pauseAllEffects();
    MoxWorld::enterBackground();
    world::suspendAudioFrontEnd();
}

void AppDelegate::applicationWillEnterForeground() {
    stage::Director::instance().startAnimation();
    world::resumeBackgroundMusic();
    world::resumeAllEffects();
    // The reverse of the background order for these two: the front end is suspended after the
    // world is told, and resumed before it.
    world::resumeAudioFrontEnd();
    MoxWorld::enterForeground();
}
