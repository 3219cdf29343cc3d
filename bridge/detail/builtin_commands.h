#pragma once
// The built-in script commands, matched by exact name in table order. Each group of commands
// lives in the file of the subsystem it drives (audio, storage, settings, animation).

#include <json/value.h>

#include <span>
#include <string>
#include <string_view>

namespace bridge::detail {

using CommandHandler = void (*)(const Json::Value& params, std::string& reply);

struct BuiltinCommand {
    const char* name;
    CommandHandler run;
};

// Every built-in command in matching order.
std::span<const BuiltinCommand> builtinCommands();
// The handler of the built-in command with exactly this name, or null.
CommandHandler findBuiltinCommand(std::string_view name);

// The integer member "callback" as the page's callback id; a missing or non-numeric member
// gives 0.
int callbackId(const Json::Value& params);

// Direct member reads, for the commands that read a member without a default: a missing
// member reads as 0 / false / null. Values of another kind read the same way instead of
// aborting the command.
int directInt(const Json::Value& member);
double directDouble(const Json::Value& member);
bool directBool(const Json::Value& member);

// Handlers, one per built-in command, grouped by the file that defines them.
// audio_commands.cpp
void setBackgroundMusicVolume(const Json::Value& params, std::string& reply);
void getBackgroundMusicVolume(const Json::Value& params, std::string& reply);
void setEffectsVolume(const Json::Value& params, std::string& reply);
void getEffectsVolume(const Json::Value& params, std::string& reply);
void playMusic(const Json::Value& params, std::string& reply);
void playIntroLoop(const Json::Value& params, std::string& reply);
void continuousPlayMusic(const Json::Value& params, std::string& reply);
void stopMusic(const Json::Value& params, std::string& reply);
void preloadMusic(const Json::Value& params, std::string& reply);
void playEffect(const Json::Value& params, std::string& reply);
void stopEffect(const Json::Value& params, std::string& reply);
void preloadEffect(const Json::Value& params, std::string& reply);
void unloadEffect(const Json::Value& params, std::string& reply);
void pauseFromWebView(const Json::Value& params, std::string& reply);
void resumeFromWebView(const Json::Value& params, std::string& reply);
// storage_commands.cpp
void storageMset(const Json::Value& params, std::string& reply);
void storageMgetOrMexists(const Json::Value& params, std::string& reply);
void storageClear(const Json::Value& params, std::string& reply);
void localStorageInit(const Json::Value& params, std::string& reply);
void localStorageFree(const Json::Value& params, std::string& reply);
void localStorageSetItem(const Json::Value& params, std::string& reply);
void localStorageGetItem(const Json::Value& params, std::string& reply);
void localStorageRemoveItem(const Json::Value& params, std::string& reply);
void localStorageGetAllKeys(const Json::Value& params, std::string& reply);
// settings_commands.cpp
void testCallback(const Json::Value& params, std::string& reply);
void setAnimationInterval(const Json::Value& params, std::string& reply);
void showNativeInfo(const Json::Value& params, std::string& reply);
void showTinyNativeInfo(const Json::Value& params, std::string& reply);
void setSwaipeSettings(const Json::Value& params, std::string& reply);
void setIsEnableTouchEvent(const Json::Value& params, std::string& reply);
void getFrameRate(const Json::Value& params, std::string& reply);
void setIsDisableSpriteBatchRenderer(const Json::Value& params, std::string& reply);
void setKeepJsonCache(const Json::Value& params, std::string& reply);
// animation_commands.cpp
void processAnimation(const Json::Value& params, std::string& reply);

}  // namespace bridge::detail
