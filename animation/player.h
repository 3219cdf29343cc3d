#pragma once
// AnimationBuilderPlayer: plays one frame range of a layer's timeline on one node and its
// subtree. It keeps the current timeline frame, advances it each update by the elapsed frames
// times a speed, loops or stops at the end, applies the frame to the node tree, and reports
// play, override, stop and tracking events to the node's controller and to an optional
// completion callback.
//
// Created and owned by the layer root, one per played node; the constructor makes itself the
// node's player. Frames are timeline frames (floats) at the layer's frame rate.
// GL thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "animation/types.h"

namespace AnimationBuilder {

class AnimationBuilderNode;

// Told when a play stops (explicitly or at its end).
class AnimationBuilderPlayerCallbackBase {
  public:
    virtual ~AnimationBuilderPlayerCallbackBase() = default;
    virtual void Callback(bool stopped, AnimationBuilderNode& node) = 0;
};

class AnimationBuilderPlayer {
  public:
    // What a player hands down a node tree on each update.
    struct UpdateParam {
        // The timeline frame to show.
        float frame = 0.f;
        // The play range.
        float startFrame = 0.f;
        float endFrame = 0.f;
        // The frame was jumped to (first update of a play, or a set-frame) rather than reached
        // by advancing.
        bool first = false;
        // Also update the logical children.
        bool recursive = false;
        // Always false.
        bool skip = false;
    };

    explicit AnimationBuilderPlayer(AnimationBuilderNode& node);
    // Releases the tracking id without notification.
    virtual ~AnimationBuilderPlayer();
    AnimationBuilderPlayer(const AnimationBuilderPlayer&) = delete;
    AnimationBuilderPlayer& operator=(const AnimationBuilderPlayer&) = delete;

    // Starts a play of start..end (swapped and shown mirrored when start > end). `delay` in
    // frames: 0 reports action_play at once; > 0 waits (optionally applying the start frame at
    // once); < 0 holds on the start frame until played again. `startRatio` 0..1 starts part
    // way into the range. `trackingId` may be null or empty.
    void play(const char* tag, float start, float end, LoopFlag loop,
              AnimationBuilderPlayerCallbackBase* callback, float delay, const char* trackingId,
              float speed, bool removeWhenFinished, bool recursive, bool applyFirstFrame,
              float startRatio);
    // Applies the current frame, then advances by `frames` (at most fps / 15 before speed).
    // True when this update's action window starts at the previous frame.
    bool update(float frames);
    // Ends the play: tracking id released, action_stop, callback(true).
    void stop();
    // Applies `frame` to the node tree (mirrored when reversed).
    void _updateNode(float frame, bool first, bool recursive, bool skip);
    // Waits for `node`'s sprite animations to stop (null stops waiting).
    void waitSpriteAnime(AnimationBuilderNode* node);
    // Releases the current tracking id with notification; the argument is not consulted.
    void cancelTracking(const char* id);
    // Forgets every counted tracking id.
    static void clearTrackingId();

    // Sets the previous and current frame (for a set-frame).
    void setFrames(float previous, float current) {
        previousFrame_ = previous;
        currentFrame_ = current;
    }
    // Ends the play without notifications.
    void clearTag() {
        tag_.clear();
        playing_ = false;
    }

    AnimationBuilderNode& getNode() const { return node_; }
    const std::string& getTag() const { return tag_; }
    // Whether a play is current (its tag may be the empty name).
    bool hasTag() const { return playing_; }
    const std::string& getLastTag() const { return lastTag_; }
    const std::string& getTrackingId() const { return trackingId_; }
    float getPreviousFrame() const { return previousFrame_; }
    float getCurrentFrame() const { return currentFrame_; }
    float getStartFrame() const { return startFrame_; }
    float getEndFrame() const { return endFrame_; }
    float getSpeed() const { return speed_; }
    LoopFlag getLoop() const { return loop_; }
    bool isSuspend() const { return (flags_ & kSuspended) != 0; }
    void setSuspend(bool on) { setFlag(kSuspended, on); }
    bool isWaitingSpriteAnime() const { return (flags_ & kWaiting) != 0; }
    bool isRemoveWhenFinished() const { return (flags_ & kRemoveWhenFinished) != 0; }
    bool isReversed() const { return (flags_ & kReversed) != 0; }
    bool isRecursive() const { return (flags_ & kRecursive) != 0; }

  private:
    static constexpr uint8_t kFirstUpdate = 1u << 0;
    static constexpr uint8_t kHeld = 1u << 1;
    static constexpr uint8_t kSuspended = 1u << 2;
    static constexpr uint8_t kPlayPending = 1u << 3;
    static constexpr uint8_t kWaiting = 1u << 4;
    static constexpr uint8_t kRemoveWhenFinished = 1u << 5;
    static constexpr uint8_t kRecursive = 1u << 6;
    static constexpr uint8_t kReversed = 1u << 7;

    void setFlag(uint8_t bit, bool on) {
        flags_ = static_cast<uint8_t>(on ? (flags_ | bit) : (flags_ & ~bit));
    }
    bool hasFlag(uint8_t bit) const { return (flags_ & bit) != 0; }
    void _removeTrackingId(std::string& id, bool notify);
    static std::unordered_map<std::string, int>& _chainMap();

    AnimationBuilderNode& node_;
    AnimationBuilderNode* waitNode_ = nullptr;
    AnimationBuilderPlayerCallbackBase* callback_ = nullptr;
    std::string trackingId_;
    std::string registeredTrackingId_;
    std::string tag_;
    std::string lastTag_;
    float previousFrame_ = 0.f;
    float currentFrame_ = 0.f;
    float startFrame_ = 0.f;
    float speed_ = 1.f;
    float endFrame_ = 0.f;
    float startOffset_ = 0.f;
    LoopFlag loop_ = LoopFlag::Default;
    uint8_t flags_ = kFirstUpdate | kRecursive;
    bool playing_ = false;
};

}  // namespace AnimationBuilder
