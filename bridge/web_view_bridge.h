#pragma once
// The script command dispatcher. The page sends one command text at a time, "name{json}";
// the dispatcher splits it, offers it to user listeners, then runs the first built-in command
// of that name. Everything runs on the GL thread, one command at a time; nothing here locks.

#include <json/value.h>

#include <string>
#include <vector>

#include "bridge/user_process_command.h"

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

  private:
    static std::vector<ABBridge::UserProcessCommand*> _userProcessCommandList;
};
