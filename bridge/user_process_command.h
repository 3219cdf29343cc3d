#pragma once
// A listener that may take script commands before the built-in commands see them.

#include <json/value.h>

#include <string>

namespace ABBridge {

class UserProcessCommand {
  public:
    virtual ~UserProcessCommand() = default;
    // Called on the GL thread with the command name and its parsed parameters. Returning true
    // means the command is handled: no later listener and no built-in command runs.
    virtual bool process(std::string name, const Json::Value& params) = 0;
};

}  // namespace ABBridge
