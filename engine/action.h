#pragma once
// Actions change a node over time. The action manager steps every running action once per
// frame with the frame's dt (seconds, time-scaled) until the action is done or stopped.
//
// Protocol, for subclasses: startWithTarget(node) is called once when the action is run (and
// again by a containing action each time it starts over); step(dt) every frame; isDone() after
// each step; stop() once when it finishes or is stopped. Interval actions turn step(dt) into
// update(t) with t the elapsed fraction of the duration in 0..1.
//
// Actions are reference counted; create() functions return autoreleased objects. An action
// runs on one target at a time: copy() makes a fresh, unstarted one with the same parameters.
//
// GL thread only.

#include <functional>
#include <vector>

#include "engine/geometry.h"
#include "engine/ref.h"

namespace stage {

class Node;

class Action : public Ref {
  public:
    static constexpr int kNoTag = -1;

    // Remembers target (not retained: the node stops its actions before it goes).
    virtual void startWithTarget(Node* target);
    // Ends the action; target() is null afterwards.
    virtual void stop();
    // Advances by dt seconds (≥ 0).
    virtual void step(float dt);
    // Applies progress t in 0..1; the base does nothing.
    virtual void update(float t);
    virtual bool isDone() const;
    // A fresh action with the same parameters, autoreleased.
    virtual Action* copy() const = 0;
    // The action that undoes this one, autoreleased; null when there is none.
    virtual Action* reverse() const;

    Node* target() const { return target_; }
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

  protected:
    Action() = default;
    Node* target_ = nullptr;

  private:
    int tag_ = kNoTag;
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action {
  public:
    float duration() const { return duration_; }
    void setDuration(float seconds) { duration_ = seconds; }

  protected:
    FiniteTimeAction() = default;
    float duration_ = 0.f;
};

// An action that happens at once: the first step calls update(1) and it is done.
class InstantAction : public FiniteTimeAction {
  public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return done_; }

  private:
    bool done_ = false;
};

// An action spread over its duration. The step that follows the start applies t = 0 (it does
// not count its dt), each later one adds dt; t = elapsed / duration clamped to 0..1, and the
// action is done once elapsed ≥ duration. A duration of 0 completes on the first step. The
// largest float as duration gives an action that never finishes (t stays 0 for any realistic
// elapsed time, never NaN).
class IntervalAction : public FiniteTimeAction {
  public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;
    // Seconds since the start (counted from the step after it).
    float elapsed() const { return static_cast<float>(elapsed_); }

  protected:
    IntervalAction() = default;
    explicit IntervalAction(float duration) { duration_ = duration; }

  private:
    // In double: an action that runs for hours would otherwise stop advancing a float clock
    // by 1/60 s steps (at 2^18 s one float step is 1/32 s).
    double elapsed_ = 0.0;
    bool firstStep_ = true;
};

// ---- Interval actions ---------------------------------------------------------------------------

// Moves the target by delta from wherever it is at the start.
class MoveBy : public IntervalAction {
  public:
    static MoveBy* create(float duration, const Point& delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Action* copy() const override;
    Action* reverse() const override;

  protected:
    MoveBy(float duration, const Point& delta) : IntervalAction(duration), delta_(delta) {}
    Point delta_;
    Point start_;
};

// Moves the target to an end position.
class MoveTo : public MoveBy {
  public:
    static MoveTo* create(float duration, const Point& end);
    void startWithTarget(Node* target) override;
    Action* copy() const override;
    Action* reverse() const override { return nullptr; }

  private:
    MoveTo(float duration, const Point& end) : MoveBy(duration, Point()), end_(end) {}
    Point end_;
};

// Scales the target to (sx, sy).
class ScaleTo : public IntervalAction {
  public:
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    static ScaleTo* create(float duration, float scale) { return create(duration, scale, scale); }
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Action* copy() const override;

  private:
    ScaleTo(float duration, float sx, float sy) : IntervalAction(duration), endX_(sx), endY_(sy) {}
    float endX_, endY_;
    float startX_ = 1.f, startY_ = 1.f;
};

// Rotates the target to an angle in degrees (clockwise), the short way round: the start angle
// is taken modulo 360 and the turn is at most 180 degrees either way.
class RotateTo : public IntervalAction {
  public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Action* copy() const override;

  private:
    RotateTo(float duration, float degrees) : IntervalAction(duration), end_(degrees) {}
    float end_;
    float start_ = 0.f;
    float delta_ = 0.f;
};

// Fades the target's alpha to a value in 0..1.
class FadeTo : public IntervalAction {
  public:
    static FadeTo* create(float duration, float alpha);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    Action* copy() const override;

  private:
    FadeTo(float duration, float alpha) : IntervalAction(duration), end_(alpha) {}
    float end_;
    float start_ = 1.f;
};

// Waits.
class DelayTime : public IntervalAction {
  public:
    static DelayTime* create(float duration);
    Action* copy() const override;
    Action* reverse() const override;

  private:
    explicit DelayTime(float duration) : IntervalAction(duration) {}
};

// Runs finite-time actions one after the other; its duration is the sum of theirs (at most the
// largest float: a part that never finishes keeps every later part waiting). Each part
// is started when its time comes and stopped when its time is over; a large dt may run several
// parts, each to its end, within one step. Parts are retained.
class Sequence : public IntervalAction {
  public:
    // Null when actions is empty or holds a null.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Action* copy() const override;
    // The reversed parts in reverse order; null when a part has no reverse.
    Action* reverse() const override;

  private:
    explicit Sequence(const std::vector<FiniteTimeAction*>& actions);
    std::vector<FiniteTimeAction*> parts_;
    std::vector<float> ends_;  // cumulative end time of each part, seconds
    size_t current_ = 0;       // first part not yet finished
    bool currentStarted_ = false;
};

// ---- Instant actions
// ------------------------------------------------------------------------------

// Calls a function with the target node. The receiver, when given, is retained for the life of
// the action so that the function can use it safely.
class CallFunction : public InstantAction {
  public:
    static CallFunction* create(Ref* receiver, std::function<void(Node*)> function);
    // Calls (receiver->*method)(target).
    template <typename T>
    static CallFunction* create(T* receiver, void (T::*method)(Node*)) {
        return create(receiver, [receiver, method](Node* node) { (receiver->*method)(node); });
    }
    ~CallFunction() override;
    void update(float t) override;
    Action* copy() const override;
    Action* reverse() const override;

  private:
    CallFunction(Ref* receiver, std::function<void(Node*)> function);
    Ref* receiver_;
    std::function<void(Node*)> function_;
};

}  // namespace stage
