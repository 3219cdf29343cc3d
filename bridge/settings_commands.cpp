// Script commands that change runtime settings or read engine figures.

#include <cstdio>

#include "animation/json_reader.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "engine/director.h"
#include "engine/renderer.h"
#include "world/mox_world.h"

namespace bridge::detail {

void testCallback(const Json::Value& params, std::string&) {
    PlatformBridge::callCallback(callbackId(params), "{foo: 42}");
}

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

// The touch layer's swipe and calibration settings and the manager's touch switches arrive
// with the touch routing and the manager; until then these commands change nothing.
void setSwaipeSettings(const Json::Value&, std::string&) {}
void setIsEnableTouchEvent(const Json::Value&, std::string&) {}

void getFrameRate(const Json::Value& params, std::string&) {
    char text[16];
    std::snprintf(text, sizeof text, "{\"fps\":%d}",
                  static_cast<int>(stage::Director::instance().frameRate()));
    PlatformBridge::callCallback(callbackId(params), text);
}

void setIsDisableSpriteBatchRenderer(const Json::Value& params, std::string&) {
    stage::Renderer::shared().setBatchDisabled(
        AnimationBuilder::getBool(params, "isDisable", false));
}

void setKeepJsonCache(const Json::Value&, std::string&) {}

}  // namespace bridge::detail
