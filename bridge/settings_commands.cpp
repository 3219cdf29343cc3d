// Script commands that change runtime settings or read engine figures.

#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"

namespace bridge::detail {

void testCallback(const Json::Value& params, std::string&) {
    PlatformBridge::callCallback(callbackId(params), "{foo: 42}");
}

void setAnimationInterval(const Json::Value&, std::string&) {}
void showNativeInfo(const Json::Value&, std::string&) {}
void showTinyNativeInfo(const Json::Value&, std::string&) {}
void setSwaipeSettings(const Json::Value&, std::string&) {}
void setIsEnableTouchEvent(const Json::Value&, std::string&) {}
void getFrameRate(const Json::Value&, std::string&) {}
void setIsDisableSpriteBatchRenderer(const Json::Value&, std::string&) {}
void setKeepJsonCache(const Json::Value&, std::string&) {}

}  // namespace bridge::detail
