#pragma once
// Listeners that code linked with the runtime may register to take animation sub-commands, or
// to build the engine actions of "sequence" elements, before the built-in handlers do.

#include <json/value.h>

#include <string>

namespace AnimationBuilder {
class AnimationBuilderNode;
}
namespace stage {
class FiniteTimeAction;
}

namespace ABBridge {

class UserProcessAnimation {
  public:
    virtual ~UserProcessAnimation() = default;
    // Called on the GL thread for each step of a stream from the page. true: the step is
    // handled and its built-in handler does not run.
    virtual bool process(std::string exec, const Json::Value& step) = 0;
};

class UserProcessAction {
  public:
    virtual ~UserProcessAction() = default;
    // Called on the GL thread for each element of a "sequence" step: an (autoreleased) engine
    // action for the element, or null to let the next listener or the built-in names build it.
    virtual stage::FiniteTimeAction* process(const Json::Value& step, const Json::Value& element,
                                             const char* actionName, float duration,
                                             AnimationBuilder::AnimationBuilderNode* target) = 0;
};

}  // namespace ABBridge
