#pragma once
// What a controller receives for every action: the layer root, the node, the action record,
// the tag and tracking id of the play that raised it. Also the event record touch and text
// events hand over.

#include <string>

namespace AnimationBuilder {

class ActionData;
class AnimationBuilderNode;
class AnimationBuilderNodeRoot;

class ActionParameterBase {
  public:
    virtual ~ActionParameterBase() = default;
    virtual AnimationBuilderNodeRoot* GetNodeRoot() const = 0;
    virtual AnimationBuilderNode* GetNode() const = 0;
    virtual ActionData* GetActionData() const = 0;
    // May be null.
    virtual const char* GetTagName() const = 0;
    virtual const char* GetActionName() const = 0;
    // The node's name ("" without a node).
    virtual const char* GetNodeName() const = 0;
    // The manager's name of the layer, or "".
    virtual const char* GetLayerName() const = 0;
    // May be null.
    virtual const char* GetTrackingId() const = 0;
    virtual const std::string& getAdditionalParam() const = 0;
    virtual void setAdditionalParam(const std::string& param) = 0;
    virtual bool isConsumed() const = 0;
};

class ActionParameter : public ActionParameterBase {
  public:
    ActionParameter(AnimationBuilderNodeRoot* root, AnimationBuilderNode* node,
                    ActionData* actionData, const char* tagName, const char* actionName,
                    const char* trackingId, bool consumed);

    AnimationBuilderNodeRoot* GetNodeRoot() const override { return root_; }
    AnimationBuilderNode* GetNode() const override { return node_; }
    ActionData* GetActionData() const override { return actionData_; }
    const char* GetTagName() const override { return tagName_; }
    const char* GetActionName() const override { return actionName_; }
    const char* GetNodeName() const override;
    const char* GetLayerName() const override;
    const char* GetTrackingId() const override { return trackingId_; }
    const std::string& getAdditionalParam() const override { return additional_; }
    void setAdditionalParam(const std::string& param) override { additional_ = param; }
    bool isConsumed() const override { return consumed_; }

  private:
    std::string additional_;
    AnimationBuilderNodeRoot* root_;
    AnimationBuilderNode* node_;
    ActionData* actionData_;
    const char* tagName_;
    const char* actionName_;
    const char* trackingId_;
    bool consumed_;
};

// An integer event kind; touch events use 1.
using EventType = int;

class EventBase {
  public:
    explicit EventBase(EventType type) : type(type) {}
    virtual ~EventBase() = default;
    // A JSON fragment spliced into the event's callback text; the base gives "".
    virtual std::string getParam() const { return std::string(); }

    EventType type;
};

}  // namespace AnimationBuilder
