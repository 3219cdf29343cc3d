/*
 * Moves a playhead across a frame range and writes the node's tracks at that frame. A play sets
 * the range, flags and delay; each update then evaluates the current frame before advancing it, so
 * the end is noticed one update after it is reached, and stopping notifies the controller and then
 * the callback. Tracking ids are counted in one map shared by all players, and an id's release is
 * reported when its last holder lets go. Controller calls can start a new play on the same player,
 * so state is set and strings are copied before them.
 */
#include "animation/player.h"

#include <algorithm>
#include <cmath>

#include "animation/controller.h"
#include "animation/environment.h"
#include "animation/node.h"
#include "animation/node_root.h"

namespace AnimationBuilder {

std::unordered_map<std::string, int>& AnimationBuilderPlayer::_chainMap() {
    static std::unordered_map<std::string, int> map;
    return map;
}

void AnimationBuilderPlayer::clearTrackingId() {
    _chainMap().clear();
}

AnimationBuilderPlayer::AnimationBuilderPlayer(AnimationBuilderNode& node) : node_(node) {
    node_.setPlayer(this);
}

AnimationBuilderPlayer::~AnimationBuilderPlayer() {
    _removeTrackingId(registeredTrackingId_, false);
}

// With two players holding one id the count is 2: the first release leaves 1 and is silent, the
// second erases the entry and may notify.
void AnimationBuilderPlayer::_removeTrackingId(std::string& id, bool notify) {
    if (id.empty()) {
        return;
    }
    auto& chain = _chainMap();
    const auto it = chain.find(id);
    if (it != chain.end() && --it->second <= 0) {
        chain.erase(it);
        if (notify && node_.getController() != nullptr) {
            // The id is copied: the controller may start a new play that changes it.
            const std::string released = id;
            const std::string tag = lastTag_;
            // Cleared before the call because id refers to a member: clearing it afterwards would
            // wipe an id registered by a play started inside the call.
            id.clear();
            node_.getController()->action_tracking(tag.c_str(), &node_, released.c_str());
            return;
        }
    }
    id.clear();
}

void AnimationBuilderPlayer::play(const char* tag, float start, float end, LoopFlag loop,
                                  AnimationBuilderPlayerCallbackBase* callback, float delay,
                                  const char* trackingId, float speed, bool removeWhenFinished,
                                  bool recursive, bool applyFirstFrame, float startRatio) {
    AnimationBuilderController* controller = node_.getController();
    if (playing_ && controller != nullptr) {
        const std::string current = tag_;
        controller->action_play_override(current.c_str(), &node_, loop_ == LoopFlag::True);
    }

    trackingId_.clear();
    if (trackingId != nullptr && trackingId[0] != '\0') {
        trackingId_ = trackingId;
        ++_chainMap()[trackingId_];
    }
    // Counted before the old id goes, so playing again with the same id raises no event.
    _removeTrackingId(registeredTrackingId_, true);
    registeredTrackingId_ = trackingId_;

    // The playhead runs upwards even for a reversed play; _updateNode mirrors the frame instead.
    if (start > end) {
        setFlag(kReversed, true);
        std::swap(start, end);
    } else {
        setFlag(kReversed, false);
    }

    tag_ = tag != nullptr ? tag : "";
    playing_ = true;
    startFrame_ = start;
    previousFrame_ = start;
    endFrame_ = end;
    // For frames 10 to 30, ratio 0.25 and delay 8, the offset is 5 and the playhead starts at 7,
    // reaching the first shown frame, 15, after 8 frames at speed 1.
    startOffset_ = (end - start) * startRatio;
    currentFrame_ = start - delay + startOffset_;

    loop_ = loop;
    callback_ = callback;
    setFlag(kFirstUpdate, true);
    setFlag(kHeld, false);
    setFlag(kSuspended, false);
    setFlag(kRemoveWhenFinished, removeWhenFinished);
    setFlag(kRecursive, recursive);
    speed_ = speed;

    // A negative delay holds the play: update returns early, without moving the playhead, while
    // the flag is set.
    if (delay < 0.f) {
        currentFrame_ = start;
        setFlag(kHeld, true);
    }

    setFlag(kPlayPending, false);
    if (delay == 0.f) {
        if (controller != nullptr) {
            const std::string current = tag_;
            controller->action_play(current.c_str(), &node_, loop_ == LoopFlag::True);
        }
    } else {
        if (applyFirstFrame) {
            _updateNode(start, true, recursive, false);
        }
        setFlag(kPlayPending, true);
    }
}

// Returns false when the play ended in this call and no new one replaced it; a held, suspended or
// waiting player returns true.
bool AnimationBuilderPlayer::update(float frames) {
    if (hasFlag(kSuspended) || hasFlag(kHeld)) {
        return true;
    }
    if (hasFlag(kWaiting)) {
        if (waitNode_ != nullptr && !waitNode_->isStopSpriteAnime(true)) {
            return true;
        }
        waitNode_ = nullptr;
        setFlag(kWaiting, false);
    }

    bool result = true;
    if (currentFrame_ >= endFrame_) {
        stop();
        // Only a new play started from the stop's notifications sets the first update again.
        result = !hasFlag(kFirstUpdate);
    }

    const float begin = startFrame_ + startOffset_;
    if (currentFrame_ >= begin) {
        if (hasFlag(kPlayPending)) {
            setFlag(kPlayPending, false);
            if (AnimationBuilderController* controller = node_.getController()) {
                const std::string current = tag_;
                controller->action_play(current.c_str(), &node_, loop_ == LoopFlag::True);
            }
        }
        // The ratio offset applies to the first pass. If it stayed, a loop wrapping back to
        // startFrame_ would skip evaluation until the playhead passed the offset again.
        startOffset_ = 0.f;
        // The first step counts as one frame, however much time the caller passes in.
        if (hasFlag(kFirstUpdate)) {
            currentFrame_ = begin;
            frames = 1.f;
        }
        _updateNode(currentFrame_, hasFlag(kFirstUpdate), hasFlag(kRecursive), false);
        setFlag(kFirstUpdate, false);
    }

    AnimationBuilderNodeRoot* root = node_.getAnimationBuilderNodeRoot();
    const float fps = root != nullptr ? root->getFps() : getFPS();
    const float cap = fps / getMinFPS();

    previousFrame_ = currentFrame_;
    currentFrame_ += std::min(frames, cap) * speed_;
    // Landing exactly on the end would make the next update stop the loop, so the playhead is
    // nudged past it and wraps below.
    if (currentFrame_ == endFrame_ && loop_ == LoopFlag::True) {
        currentFrame_ = endFrame_ + 0.001f;
    }
    if (previousFrame_ < begin && currentFrame_ > begin) {
        currentFrame_ = begin;
    }
    if (currentFrame_ > endFrame_) {
        if (loop_ == LoopFlag::True) {
            const float range = endFrame_ - startFrame_;
            if (range > 0.f) {
                // Whole passes are removed at once: in 10 to 30, frame 75 is 3 passes over and
                // becomes 15.
                currentFrame_ -= std::trunc((currentFrame_ - startFrame_) / range) * range;
            } else {
                currentFrame_ = endFrame_;
            }
        } else {
            currentFrame_ = endFrame_;
        }
    }
    return result;
}

void AnimationBuilderPlayer::stop() {
    _removeTrackingId(registeredTrackingId_, true);
    registeredTrackingId_.clear();
    // Cleared before the notifications, so update can tell from this flag whether one of them
    // started a new play.
    setFlag(kFirstUpdate, false);
    lastTag_ = tag_;
    tag_.clear();
    playing_ = false;
    setFlag(kHeld, false);
    setFlag(kSuspended, false);
    if (AnimationBuilderController* controller = node_.getController()) {
        const std::string last = lastTag_;
        controller->action_stop(last.c_str(), &node_);
    }
    if (callback_ != nullptr) {
        callback_->Callback(true, node_);
    }
}

void AnimationBuilderPlayer::_updateNode(float frame, bool first, bool recursive, bool skip) {
    AnimationBuilderPlayer::UpdateParam param;
    // For a play from 30 to 10, stored as 10 to 30, playhead 10 gives frame 30 and playhead 30
    // gives frame 10.
    param.frame = hasFlag(kReversed) ? endFrame_ - frame + startFrame_ : frame;
    param.startFrame = startFrame_;
    param.endFrame = endFrame_;
    param.first = first;
    param.recursive = recursive;
    param.skip = skip;
    // The node ignores updateFrame while it has a player, so the pointer is lifted for this call
    // and put back after it.
    node_.setPlayer(nullptr);
    node_.updateFrame(param);
    node_.setPlayer(this);
}

void AnimationBuilderPlayer::waitSpriteAnime(AnimationBuilderNode* node) {
    waitNode_ = node;
    setFlag(kWaiting, node != nullptr);
}

// Releases the id, whatever the argument, while the play itself carries on.
void AnimationBuilderPlayer::cancelTracking(const char* /*id*/) {
    _removeTrackingId(registeredTrackingId_, true);
    trackingId_.clear();
}

}  // namespace AnimationBuilder
