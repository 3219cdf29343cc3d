#pragma once
// The records a touch hands to the controller: the touch event (its sub-type and the touch data
// text that the page's callback ends with), and the action parameter of a touch that hit no
// node, which reaches the page as layer and node "ABScreen". GL thread only.

#include <string>

#include "animation/action_parameter.h"

// Event kind 1. The parameter text starts with a comma: it adds members to the callback object.
class TouchEvent : public AnimationBuilder::EventBase {
  public:
    enum EventSubType {
        Began = 0,
        Ended = 1,
        Moved = 2,
        Entered = 3,
        Exited = 4,
        Swipe = 5,
        LongTap = 6,
        Click = 7,
    };

    TouchEvent(EventSubType subType, std::string param)
        : EventBase(1), subType(subType), param_(std::move(param)) {}
    std::string getParam() const override { return param_; }

    EventSubType subType;

  private:
    std::string param_;
};

// A touch on the screen outside every node: no root, no node, always consumed (so it runs no
// sub-command), layer and node names "ABScreen". The action data and the action name are
// borrowed and must outlive the parameter.
class ScreenTouchActionParameter : public AnimationBuilder::ActionParameterBase {
  public:
    ScreenTouchActionParameter(std::string additionalParam,
                               AnimationBuilder::ActionData* actionData, const char* actionName)
        : additional_(std::move(additionalParam)),
          actionData_(actionData),
          actionName_(actionName) {}

    AnimationBuilder::AnimationBuilderNodeRoot* GetNodeRoot() const override { return nullptr; }
    AnimationBuilder::AnimationBuilderNode* GetNode() const override { return nullptr; }
    AnimationBuilder::ActionData* GetActionData() const override { return actionData_; }
    const char* GetTagName() const override { return nullptr; }
    const char* GetActionName() const override { return actionName_; }
    const char* GetNodeName() const override { return "ABScreen"; }
    const char* GetLayerName() const override { return "ABScreen"; }
    const char* GetTrackingId() const override { return nullptr; }
    const std::string& getAdditionalParam() const override { return additional_; }
    void setAdditionalParam(const std::string& param) override { additional_ = param; }
    bool isConsumed() const override { return true; }

  private:
    std::string additional_;
    AnimationBuilder::ActionData* actionData_;
    const char* actionName_;
};
