// Script commands that change runtime settings or read engine figures.

#include <cstdio>

#include "animation/json_reader.h"
#include "animation/manager.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "engine/director.h"
#include "engine/renderer.h"
#include "world/mox_world.h"

namespace bridge::detail {

// The unquoted key works because callCallback pastes the text unchanged into a javascript: URL,
// where it is read as an object literal and not parsed as JSON.
void testCallback(const Json::Value& params, std::string&) {
    PlatformBridge::callCallback(callbackId(params), "{foo: 42}");
}

// A missing "value" reads as JSON null, so directDouble decides which interval that gives.
void setAnimationInterval(const Json::Value& params, std::string&) {
    stage::Director::instance().setAnimationInterval(directDouble(params["value"]));
}

void showNativeInfo(const Json::Value& params, std::string&) {
    MoxWorld::toggleNativeInfo(directBool(params["isShow"]), directInt(params["x"]),
                               directInt(params["y"]));
}

void showTinyNativeInfo(const Json::Value& params, std::string&) {
    MoxWorld::toggleTinyNativeInfo(directBool(params["isShow"]));
}

// The minimum swipe speed of the touch layer; a missing or negative velocity changes nothing.
void setSwaipeSettings(const Json::Value& params, std::string&) {
    // The default of -1 marks a missing velocity: it fails the test for 0 or more below, while an
    // explicit 0 passes and is set.
    const float velocity = AnimationBuilder::getFloat(params, "velocity", -1.f);
    MoxWorld* world = MoxWorld::getMoxWorld();
    if (world != nullptr && velocity >= 0.f) {
        world->setSwipeVelocity(velocity);
    }
}

// Each switch changes only when its member is present.
void setIsEnableTouchEvent(const Json::Value& params, std::string&) {
    // jsoncpp's isMember accepts only an object or null and raises an error on other kinds, so
    // anything else leaves here.
    if (!params.isObject()) {
        return;
    }
    // Without the presence test an absent switch would be read as the default false:
    // {"isEnableScreen": true} must leave the first switch as it was.
    if (params.isMember("isEnable")) {
        AnimationBuilder::AnimationBuilderManager::setIsEnableTouchEvent(
            AnimationBuilder::getBool(params, "isEnable", false));
    }
    if (params.isMember("isEnableScreen")) {
        AnimationBuilder::AnimationBuilderManager::setIsEnableScreenTouchEvent(
            AnimationBuilder::getBool(params, "isEnableScreen", false));
    }
    MoxWorld* world = MoxWorld::getMoxWorld();
    // An absent calibration keeps the world's current value; it does not reset it to 25.
    if (world != nullptr && params.isMember("calibration")) {
        world->setCalibration(AnimationBuilder::getFloat(params, "calibration", 25.f));
    }
}

void getFrameRate(const Json::Value& params, std::string&) {
    // The fixed characters take 8 bytes and the terminating NUL one, which leaves 7 for the
    // number; a rate of 60 gives {"fps":60}. The cast drops any fraction.
    char text[16];
    std::snprintf(text, sizeof text, "{\"fps\":%d}",
                  static_cast<int>(stage::Director::instance().frameRate()));
    PlatformBridge::callCallback(callbackId(params), text);
}

// Unlike the touch switches, a missing member counts here: {} passes false and so turns batching
// back on.
void setIsDisableSpriteBatchRenderer(const Json::Value& params, std::string&) {
    stage::Renderer::shared().setBatchDisabled(
        AnimationBuilder::getBool(params, "isDisable", false));
}

// Leaving out "isEnable" passes false, which switches the keeping off.
void setKeepJsonCache(const Json::Value& params, std::string&) {
    AnimationBuilder::AnimationBuilderManager::setKeepJsonCache(
        AnimationBuilder::getBool(params, "isEnable", false));
}

}  // namespace bridge::detail
