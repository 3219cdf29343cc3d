/*
 * Forwards the scripted keyboard's open, text and close events to static Java methods, so that the
 * platform's own text input follows the focused edit box.
 */
#include "engine/edit_box.h"
#include "platform/host_calls.h"

namespace stage::device_keyboard {
namespace {

constexpr const char* kTextInputClass = "jp/kelo/stage/StageTextInput";
// JNI notation for one String argument and a void result.
constexpr const char* kTextSignature = "(Ljava/lang/String;)V";

}  // namespace

// Edit boxes initialised before this call keep the implementation they had.
void install() {
    scripted_keyboard::KeyboardHost host;
    host.opened = [](const std::string& text) {
        platform::HostCalls::callStaticVoid(kTextInputClass, "openKeyboard", kTextSignature,
                                            {text});
    };
    host.textShown = [](const std::string& text) {
        platform::HostCalls::callStaticVoid(kTextInputClass, "setText", kTextSignature, {text});
    };
    host.closed = [] {
        platform::HostCalls::callStaticVoid(kTextInputClass, "closeKeyboard", "()V");
    };
    scripted_keyboard::install(std::move(host));
}

}  // namespace stage::device_keyboard
