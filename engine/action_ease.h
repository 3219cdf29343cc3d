#pragma once
// Easing: an interval action that runs an inner interval action with its progress t reshaped
// by a curve. The curves are the standard ones (t in 0..1, value 0 at 0 and 1 at 1):
//   EaseIn(rate)        t^rate
//   EaseOut(rate)       t^(1/rate)
//   EaseInOut(rate)     2t < 1: (2t)^rate / 2;  else 1 − (2 − 2t)^rate / 2
//   EaseBounceOut       the bouncing-ball curve (four parabolas, last bounce at 1)
//   EaseBackOut         overshoots by about 10 % before settling: with s = 1.70158,
//                       u = t − 1: u²((s + 1)u + s) + 1
// An ease retains its inner action; its duration is the inner one's.

#include "engine/action.h"

namespace stage {

class ActionEase : public IntervalAction {
  public:
    ~ActionEase() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    IntervalAction* inner() const { return inner_; }

  protected:
    explicit ActionEase(IntervalAction* inner);
    // The curve: maps progress t in 0..1 to the inner action's progress.
    virtual float ease(float t) const = 0;
    IntervalAction* inner_;
};

class EaseIn : public ActionEase {
  public:
    // Null when inner is null.
    static EaseIn* create(IntervalAction* inner, float rate);
    Action* copy() const override;
    Action* reverse() const override;

  protected:
    float ease(float t) const override;

  private:
    EaseIn(IntervalAction* inner, float rate) : ActionEase(inner), rate_(rate) {}
    float rate_;
};

class EaseOut : public ActionEase {
  public:
    static EaseOut* create(IntervalAction* inner, float rate);
    Action* copy() const override;
    Action* reverse() const override;

  protected:
    float ease(float t) const override;

  private:
    EaseOut(IntervalAction* inner, float rate) : ActionEase(inner), rate_(rate) {}
    float rate_;
};

class EaseInOut : public ActionEase {
  public:
    static EaseInOut* create(IntervalAction* inner, float rate);
    Action* copy() const override;
    Action* reverse() const override;

  protected:
    float ease(float t) const override;

  private:
    EaseInOut(IntervalAction* inner, float rate) : ActionEase(inner), rate_(rate) {}
    float rate_;
};

class EaseBounceOut : public ActionEase {
  public:
    static EaseBounceOut* create(IntervalAction* inner);
    Action* copy() const override;

  protected:
    float ease(float t) const override;

  private:
    explicit EaseBounceOut(IntervalAction* inner) : ActionEase(inner) {}
};

class EaseBackOut : public ActionEase {
  public:
    static EaseBackOut* create(IntervalAction* inner);
    Action* copy() const override;

  protected:
    float ease(float t) const override;

  private:
    explicit EaseBackOut(IntervalAction* inner) : ActionEase(inner) {}
};

}  // namespace stage
