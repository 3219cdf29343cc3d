#pragma once
// A node that receives touches. While touch is enabled and the layer is running, the director's
// touch dispatcher hands it every touch set, in the order layers were enabled. Override the
// handlers; the base ones do nothing. A layer counts as marked for the visit.

#include "engine/node.h"
#include "engine/touch.h"

namespace stage {

class Layer : public Node {
  public:
    static Layer* create();
    Layer();
    ~Layer() override;

    virtual bool init();

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }

    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);

    void onEnter() override;
    void onExit() override;

  private:
    void updateRegistration();
    bool touchEnabled_ = false;
    bool registered_ = false;
};

}  // namespace stage
