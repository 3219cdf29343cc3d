#pragma once
// The script command dispatcher. The page sends one command text at a time, "name{json}";
// the dispatcher splits it, offers it to user listeners, then runs the first built-in command
// of that name. Everything runs on the GL thread, one command at a time; nothing here locks.

#include <json/value.h>

#include <string>
#include <vector>

#include "bridge/user_process_animation.h"
#include "bridge/user_process_command.h"

namespace AnimationBuilder {
class AnimationBuilderNode;
}

class WebViewBridge {
  public:
    // Runs one command text and returns its synchronous reply: empty for every command but
    // "processAnimation". Text without "{" or with parameters that are not valid JSON does
    // nothing. Text after the parameter object is ignored. text may be null (does nothing).
    static std::string callFromJavaScript(const char* text);

    // Inserts the listener at the front: the newest listener is asked first. The listener is
    // not owned; whoever adds it removes it before destroying it. Adding twice lists it twice.
    static void addUserProcessCommand(ABBridge::UserProcessCommand& listener);
    // Removes the first entry that is this listener; false when it is not listed.
    static bool removeUserProcessCommand(ABBridge::UserProcessCommand& listener);
    // Asks the listeners front to back; true at the first that handles the command.
    static bool callProcessCommandListener(const std::string& name, const Json::Value& params);

    // Drops every cached animation project that no layer uses, even when the cache is kept.
    static void clearUnusedJsonCacheForcibly();

    // ---- Animation sub-commands ------------------------------------------------------------

    // What every sub-command handler receives; every member is owned by the caller.
    struct ProcessAnimationParam {
        const std::string* exec = nullptr;
        // The step object (or, for an action from animation data, the action's parameters).
        const Json::Value* params = nullptr;
        // Layer used when a step names none; persists across the steps of one stream.
        std::string* currentLayer = nullptr;
        // The stream's synchronous reply.
        std::string* result = nullptr;
        // The node the stream runs against: null for streams from the page.
        AnimationBuilder::AnimationBuilderNode* baseNode = nullptr;
        // Tracking id of the play sub-commands when a step gives none (may be null).
        const char* defaultTrackingId = nullptr;
    };
    using ProcessAnimationFunc = void (*)(const ProcessAnimationParam& param);

    // Runs the stream params["stream"] in order and returns the reply ("C:file", "D:layer" or
    // empty). Afterwards an unheld file cache is emptied.
    static std::string _processAnimation(const std::string& name, const Json::Value& params);
    // Runs one step through the registry; an unknown name, or any name before the first stream
    // filled the registry, does nothing.
    static void processAnimation(const ProcessAnimationParam& param);
    // Fills the registry (once; later calls change nothing).
    static void registerProcessAnimationFunc();
    static size_t getProcessAnimationFuncCount();

    // The page's hold on the file cache: raised by "incFileCache", lowered by "createLayer"
    // with "decFileCache"; at 0 or less the cache is emptied after each stream.
    static int _fileCacheRefCounter;

    // Sub-command and sequence-action listeners, newest first; not owned (whoever adds one
    // removes it before destroying it). remove* drops the first equal entry; false without.
    static void addUserProcessAnimation(ABBridge::UserProcessAnimation& listener);
    static bool removeUserProcessAnimation(ABBridge::UserProcessAnimation& listener);
    // Asks the listeners front to back; true at the first that handles the step.
    static bool callProcessAnimationListener(const std::string& exec, const Json::Value& step);
    static void addUserProcessAction(ABBridge::UserProcessAction& listener);
    static bool removeUserProcessAction(ABBridge::UserProcessAction& listener);
    // The first non-null action a listener builds, or null.
    static stage::FiniteTimeAction* callProcessActionListener(
        const Json::Value& step, const Json::Value& element, const char* actionName, float duration,
        AnimationBuilder::AnimationBuilderNode* target);

  private:
    static std::vector<ABBridge::UserProcessAnimation*> _userProcessAnimationList;
    static std::vector<ABBridge::UserProcessAction*> _userProcessActionList;
    static std::vector<ABBridge::UserProcessCommand*> _userProcessCommandList;
};
