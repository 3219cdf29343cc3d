// The world's touch routing: hit tests, drag feeding, enter and exit tracking, and the touch
// actions raised on the nodes' controller or, for touches outside every node, on the screen.

#include <cmath>
#include <cstdio>

#include "animation/action_data.h"
#include "animation/callback_store.h"
#include "animation/node.h"
#include "animation/touch_test.h"
#include "engine/action.h"
#include "render/node_base.h"
#include "world/mox_world.h"
#include "world/touch_event.h"

using AnimationBuilder::ActionData;
using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::DestroyWatch;
using AnimationBuilder::TouchTest;
using AnimationBuilder::TPoint;
using AnimationBuilder::TRect;

// The node that gets the moved and exited actions, or null while the touch is over no node, when
// the screen gets them. It changes on began, between exited and entered, and when the touch ends,
// is cancelled or the node is removed.
AnimationBuilderNode* MoxWorld::_currentHitNode = nullptr;
std::string MoxWorld::_currentHitCollisionName;
// Stays set after moxTouchesEnded, which compares it with the released node to decide on a click.
// The gesture handlers therefore also test _isPrimaryDown before they use it.
AnimationBuilderNode* MoxWorld::_hitBeganNode = nullptr;
// The node hit at began, whether or not it captures. Only capturingNode() decides if the capture
// counts.
AnimationBuilderNode* MoxWorld::_captureNode = nullptr;
stage::Point MoxWorld::_beganPoint;
TRect<float> MoxWorld::_currentHitcollision;
bool MoxWorld::_isPrimaryDown = false;

namespace {

// Fixed text sizes of the touch data: node events and node lists, screen events and the
// swipe's extra text. Longer text is cut.
constexpr size_t kNodeTextSize = 1024;
constexpr size_t kScreenTextSize = 256;

// The action records of the touch actions, one per action name.
struct TouchActions {
    ActionData began{"action_touch_began"};
    ActionData moved{"action_touch_moved"};
    ActionData entered{"action_touch_enterd"};
    ActionData exited{"action_touch_exited"};
    ActionData ended{"action_touch_ended"};
    ActionData click{"action_touch_click"};
    ActionData longTap{"action_touch_long_tap"};
    ActionData swipe{"action_touch_swipe"};
};

// Built on the first call and kept until the program ends, which matters because
// ScreenTouchActionParameter only borrows the record and its name.
TouchActions& actions() {
    static TouchActions records;
    return records;
}

TPoint<float> toPoint(const stage::Point& p) {
    return TPoint<float>{p.x, p.y};
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The drag action running on the node's engine node, or null.
Mox::DragTouchReceiver* runningDrag(AnimationBuilderNode* node) {
    if (node == nullptr || node->getRenderNode() == nullptr) {
        return nullptr;
    }
    stage::Action* action =
        node->getRenderNode()->engineNode.actionByTag(Mox::DragTouchReceiver::kTag);
    // Gives null both when no action carries the tag and when the tagged action is of another
    // type.
    return dynamic_cast<Mox::DragTouchReceiver*>(action);
}

float distance(const stage::Point& a, const stage::Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

AnimationBuilderNode* MoxWorld::capturingNode() {
    // isTouchCapture() is asked on each call, so a node that stops capturing in the middle of a
    // touch makes the handlers fall back to hit tests.
    return _captureNode != nullptr && _captureNode->isTouchCapture() ? _captureNode : nullptr;
}

// Offers the operation to the drag running on `node`, then to those on the nodes below it, until
// one has kConsume set. The result is true only if that consuming drag was already dragging or
// pinching beforehand. A drag that consumes without having moved yields false, so a plain tap
// still raises its ended action.
bool MoxWorld::dragCall(AnimationBuilderNode* node, const TPoint<float>& point,
                        const DragOperation& operation) {
    while (node != nullptr) {
        if (Mox::DragTouchReceiver* drag = runningDrag(node)) {
            // Read before the operation, which may change the flags; kConsume is read after it, so
            // the drag's latest state decides.
            const unsigned flags = drag->dragFlags();
            operation(*drag);
            if ((drag->dragFlags() & Mox::DragTouchReceiver::kConsume) != 0) {
                return (flags & (Mox::DragTouchReceiver::kDragging |
                                 Mox::DragTouchReceiver::kPinching)) != 0;
            }
        }
        // A capturing node keeps the touch to itself: its own drag has had its turn, and the nodes
        // below it are not tried.
        if (capturingNode() != nullptr) {
            return false;
        }
        TRect<float> rect;
        // Passing true continues the walk that the caller's getHitNode(..., false, ...) started,
        // so no other walk may be started between that call and this one.
        node = TouchTest::getHitNode(point, rect, true, nullptr);
    }
    return false;
}

// Returns an empty string unless _isSendTouchEventAll is set; otherwise a ",nodes:[...]" member
// that callers append as extra text. It restarts the shared hit walk, so it has to run after
// dragCall, which still needs the caller's walk.
std::string MoxWorld::MakeNodesParam(AnimationBuilderNode* node, const stage::Point& point,
                                     const TRect<float>& rect, const char* collisionName) {
    if (!_isSendTouchEventAll || node == nullptr) {
        return std::string();
    }
    std::string list = ",nodes:[";
    auto append = [&](AnimationBuilderNode& entry, const TRect<float>& r, const char* name) {
        char text[kNodeTextSize];
        std::snprintf(text, sizeof text,
                      "{\"node\":\"%s\",\"localX\":%d,\"localY\":%d,\"touch\":\"%s\" %s %s}",
                      orEmpty(entry.getName()), static_cast<int>(point.x - r.x),
                      static_cast<int>(point.y - r.y), orEmpty(name),
                      entry.getUserParameterMap().getJson().c_str(), "");
        list += text;
    };
    append(*node, rect, collisionName);
    // Every other node under the point, top to bottom, in a walk of its own: the walk that
    // found `node` may already have been moved on by the drag chain.
    TRect<float> r;
    const char* name = nullptr;
    for (AnimationBuilderNode* next = TouchTest::getHitNode(toPoint(point), r, false, &name);
         next != nullptr; next = TouchTest::getHitNode(toPoint(point), r, true, &name)) {
        // `node` already stands first, with the caller's rectangle and name, so meeting it again
        // in this walk must not list it twice.
        if (next != node) {
            list += ",";
            append(*next, r, name);
        }
    }
    list += "]";
    // Keeps to the limit of the text buffers: a list of 1500 characters is cut to its first 1023.
    if (list.size() >= kNodeTextSize) {
        list.resize(kNodeTextSize - 1);
    }
    return list;
}

// Writes the touch data and hands it to the node's controller; a node without one gets nothing.
// The user parameters and `extra` come last, so they are what goes first when the text exceeds
// 1023 characters.
void MoxWorld::_raiseTouchEvent(const stage::Point& point, const TRect<float>& rect,
                                const char* collisionName, int subType, AnimationBuilderNode* node,
                                ActionData& actionData, const std::string& extra, bool isLongTap,
                                const stage::Point* dragPoint) {
    if (node == nullptr || node->getController() == nullptr) {
        return;
    }
    const stage::Point drag = dragPoint != nullptr ? *dragPoint : stage::Point();
    // The cast drops the fraction towards zero: a point at 130.7 in a rectangle starting at 100
    // gives 30, and an offset of -0.5 gives 0.
    const int localX = static_cast<int>(point.x - rect.x);
    const int localY = static_cast<int>(point.y - rect.y);
    const int screenX = static_cast<int>(point.x);
    const int screenY = static_cast<int>(point.y);
    char text[kNodeTextSize];
    std::snprintf(text, sizeof text,
                  ",\"posOnDragNode\":[%d,%d],\"isLongTap\":%s,\"touch\":\"%s\",\"beganSX\":%d,"
                  "\"beganSY\":%d,\"screenX\":%d,\"screenY\":%d,\"screen\":[%d,%d],\"localX\":%d,"
                  "\"localY\":%d,\"local\":[%d,%d] %s %s",
                  static_cast<int>(drag.x), static_cast<int>(drag.y), isLongTap ? "true" : "false",
                  orEmpty(collisionName), static_cast<int>(_beganPoint.x),
                  static_cast<int>(_beganPoint.y), screenX, screenY, screenX, screenY, localX,
                  localY, localX, localY, node->getUserParameterMap().getJson().c_str(),
                  extra.c_str());
    TouchEvent event(static_cast<TouchEvent::EventSubType>(subType), text);
    // The page may delete the node while answering, so nothing here touches `node` after this
    // call. The event owns a copy of the text.
    node->getController()->action_event(node, event, actionData);
}

void MoxWorld::_raiseScreenTouchEvent(const stage::Point& point, int subType,
                                      ActionData& actionData, const char* extra) {
    // The screen's rectangle starts at the origin, so local points are screen points.
    const int x = static_cast<int>(point.x);
    const int y = static_cast<int>(point.y);
    char text[kScreenTextSize];
    std::snprintf(text, sizeof text,
                  ",\"screenX\":%d,\"screenY\":%d,\"screen\":[%d,%d],\"localX\":%d,\"localY\":%d,"
                  "\"local\":[%d,%d] %s %s",
                  x, y, x, y, x, y, x, y, "", orEmpty(extra));
    TouchEvent event(static_cast<TouchEvent::EventSubType>(subType), text);
    // Only the event's text travels on; the sub-type does not, so the action name is what tells
    // one screen touch from another.
    ScreenTouchActionParameter parameter(event.getParam(), &actionData, actionData.getActionName());
    controller().action_custom(parameter);
}

void MoxWorld::moxTouchesBegan(const stage::TouchSet& touches, long long) {
    // Only a touch with id 0 at the front starts a sequence. Further fingers leave the state of
    // the running touch alone.
    if (touches.empty() || touches.front().id() != 0) {
        return;
    }
    const stage::Point point = touches.front().location();
    TRect<float> rect;
    const char* name = nullptr;
    AnimationBuilderNode* hit = TouchTest::getHitNode(toPoint(point), rect, false, &name);
    // All the state is stored before anything is called: dragCall asks for the capture node, the
    // event text prints _beganPoint, and a node removed during the began action must be found here
    // to be cleared.
    _currentHitNode = _hitBeganNode = _captureNode = hit;
    _currentHitCollisionName = orEmpty(name);
    _beganPoint = point;
    _currentHitcollision = rect;
    _isPrimaryDown = true;
    if (hit != nullptr) {
        // The result is ignored on purpose of order only: drags start first, and the began action
        // follows whether or not one consumed the touch.
        dragCall(hit, toPoint(point), [](Mox::DragTouchReceiver& drag) { drag.dragStart(); });
        _raiseTouchEvent(point, rect, name, TouchEvent::Began, hit, actions().began,
                         MakeNodesParam(hit, point, rect, name), false, nullptr);
    } else {
        _raiseScreenTouchEvent(point, TouchEvent::Began, actions().began, "");
    }
}

// Feeds the drags first, then raises moved on the node the touch was on until now, and only then
// handles a change of node. Sliding from A to B gives moved on A, exited on A, entered on B, with
// the screen standing in wherever there is no node.
void MoxWorld::moxTouchesMoved(const stage::TouchSet& touches, long long, long) {
    if (touches.empty()) {
        return;
    }
    const stage::Touch& touch = touches.front();
    const stage::Point point = touch.location();
    // A captured touch keeps the rectangle and name it began with.
    TRect<float> rect = _currentHitcollision;
    // A copy, because removedAnimationBuilderNode clears the member if the page deletes the node
    // during one of the actions below.
    const std::string capturedName = _currentHitCollisionName;
    const char* name = capturedName.c_str();
    AnimationBuilderNode* hit = capturingNode();
    if (hit == nullptr) {
        name = nullptr;
        hit = TouchTest::getHitNode(toPoint(point), rect, false, &name);
    }
    // The page's answer to a moved or exited action may delete the node now under the finger
    // (or its layer) before it is entered: it is then no node at all.
    const DestroyWatch hitWatch(hit);
    const std::string hitName = orEmpty(name);
    auto hitIfAlive = [&] {
        if (hitWatch.destroyed) {
            hit = nullptr;
        }
    };

    // A touch that began outside every node never feeds a drag, even when it later passes over
    // one.
    if (_hitBeganNode != nullptr && hit != nullptr) {
        if (touches.size() == 1) {
            const float dx = point.x - _beganPoint.x;
            const float dy = point.y - _beganPoint.y;
            // Both sides are squared distances, which saves the root: with a _calibration of 100,
            // a move of 6 by 8 gives 36 + 64 = 100 and just passes.
            const bool beyondTolerance = dx * dx + dy * dy >= _calibration;
            const stage::Point delta(point.x - touch.previousLocation().x,
                                     point.y - touch.previousLocation().y);
            dragCall(hit, toPoint(point), [&](Mox::DragTouchReceiver& drag) {
                // The tolerance only holds back the start. Once a drag is under way, small moves
                // count too, even back near the starting point.
                if (beyondTolerance ||
                    (drag.dragFlags() & Mox::DragTouchReceiver::kDragging) != 0) {
                    drag.dragMove(delta.x, delta.y);
                }
            });
        } else {
            const float start = distance(touches[0].startLocation(), touches[1].startLocation());
            const float now = distance(touches[0].location(), touches[1].location());
            if (start > 0.f) {
                // Measured against where the two fingers started, not against the last move: 100
                // apart at first and 150 now gives 1.5. Fingers that started on one spot are
                // skipped, as the division would have no valid result.
                const float ratio = now / start;
                dragCall(hit, toPoint(point),
                         [ratio](Mox::DragTouchReceiver& drag) { drag.setScaling(ratio); });
            }
        }
    }

    if (_currentHitNode != nullptr) {
        _raiseTouchEvent(point, rect, name, TouchEvent::Moved, _currentHitNode, actions().moved,
                         MakeNodesParam(_currentHitNode, point, rect, name), false, nullptr);
    } else {
        _raiseScreenTouchEvent(point, TouchEvent::Moved, actions().moved, "");
    }
    hitIfAlive();

    if (hit != _currentHitNode) {
        if (_currentHitNode != nullptr) {
            const std::string oldName = _currentHitCollisionName;
            _raiseTouchEvent(point, _currentHitcollision, oldName.c_str(), TouchEvent::Exited,
                             _currentHitNode, actions().exited, std::string(), false, nullptr);
        } else {
            _raiseScreenTouchEvent(point, TouchEvent::Exited, actions().exited, "");
        }
        // Checked again because the exited action is a second chance for the page to delete the
        // node about to be entered.
        hitIfAlive();
        // Stored before entered is raised, so that a removal during that action finds the node
        // here and clears it.
        _currentHitNode = hit;
        _currentHitCollisionName = hit != nullptr ? hitName : std::string();
        if (hit != nullptr) {
            _raiseTouchEvent(point, rect, hitName.c_str(), TouchEvent::Entered, hit,
                             actions().entered, std::string(), false, nullptr);
        } else {
            _raiseScreenTouchEvent(point, TouchEvent::Entered, actions().entered, "");
        }
    }
}

// Ends the drags, raises ended and then, if the touch is released on the node it began on, click.
// Outside every node only the screen's ended action is raised.
void MoxWorld::moxTouchesEnded(const stage::TouchSet& touches, long long, long sinceLastMoveMs,
                               float velocityX, float velocityY, bool isLongTap) {
    if (touches.empty() || touches.front().id() != 0) {
        return;
    }
    _isPrimaryDown = false;
    const stage::Point point = touches.front().location();
    // A captured touch ends with the rectangle and name it began with.
    const std::string capturedName = _currentHitCollisionName;
    // Cleared before any action runs; the name lives on in the copy above. _hitBeganNode stays,
    // since the click test needs it.
    _currentHitNode = nullptr;
    _currentHitCollisionName.clear();
    TRect<float> rect = _currentHitcollision;
    const char* name = capturedName.c_str();
    AnimationBuilderNode* hit = capturingNode();
    if (hit == nullptr) {
        name = nullptr;
        hit = TouchTest::getHitNode(toPoint(point), rect, false, &name);
    }
    if (hit == nullptr) {
        _raiseScreenTouchEvent(point, TouchEvent::Ended, actions().ended, "");
        return;
    }
    // The position within the hit rectangle serves when no drag runs. Otherwise each drag called
    // overwrites it, so the last one in the chain decides.
    stage::Point posOnDragNode(point.x - rect.x, point.y - rect.y);
    const bool consumed = dragCall(hit, toPoint(point), [&](Mox::DragTouchReceiver& drag) {
        drag.dragEnd(velocityX * 10.f, velocityY * 10.f, static_cast<int>(sinceLastMoveMs));
        posOnDragNode = drag.getLocalPoint(point);
    });
    // The page's answer to the ended action may delete the node or its layer: then there is
    // nothing left to click. The collision name is copied, as it may go with them.
    const DestroyWatch hitWatch(hit);
    const std::string hitName = orEmpty(name);
    // True only for a drag that was already moving or pinching, which then replaces the ended
    // action. The click test below does not depend on it.
    if (!consumed) {
        _raiseTouchEvent(point, rect, hitName.c_str(), TouchEvent::Ended, hit, actions().ended,
                         MakeNodesParam(hit, point, rect, hitName.c_str()), isLongTap,
                         &posOnDragNode);
    }
    // The watch is tested first, as `hit` may no longer point to a node once the ended action has
    // run.
    if (!hitWatch.destroyed && hit == _hitBeganNode) {
        _raiseTouchEvent(point, rect, hitName.c_str(), TouchEvent::Click, hit, actions().click,
                         MakeNodesParam(hit, point, rect, hitName.c_str()), isLongTap,
                         &posOnDragNode);
    }
}

void MoxWorld::moxLongTapGesture(const stage::Point& point) {
    // The began node outlives the touch, so without the second test a late gesture would be raised
    // after the finger has lifted.
    if (_hitBeganNode == nullptr || !_isPrimaryDown) {
        return;
    }
    // Without a running drag the screen point itself is reported, unlike in moxTouchesEnded, which
    // falls back to a point relative to the rectangle.
    stage::Point posOnDragNode = point;
    if (Mox::DragTouchReceiver* drag = runningDrag(_hitBeganNode)) {
        posOnDragNode = drag->getLocalPoint(point);
    }
    const std::string name = _currentHitCollisionName;
    _raiseTouchEvent(point, _currentHitcollision, name.c_str(), TouchEvent::LongTap, _hitBeganNode,
                     actions().longTap, std::string(), true, &posOnDragNode);
}

void MoxWorld::moxSwipeGesture(const stage::Point& point, MoxTouchDirection direction, float,
                               float speed) {
    if (!_isPrimaryDown) {
        return;
    }
    if (_hitBeganNode == nullptr) {
        // A swipe that began outside every node reports its point but neither direction nor speed.
        _raiseScreenTouchEvent(point, TouchEvent::Swipe, actions().swipe, "");
        return;
    }
    char extra[kScreenTextSize];
    // A direction of value 2 at speed 350.5 becomes ",dir:2, speed:350.500000"; the leading comma
    // joins it to the members before it.
    std::snprintf(extra, sizeof extra, ",dir:%d, speed:%f", static_cast<int>(direction),
                  static_cast<double>(speed));
    const std::string name = _currentHitCollisionName;
    _raiseTouchEvent(point, _currentHitcollision, name.c_str(), TouchEvent::Swipe, _hitBeganNode,
                     actions().swipe, extra, false, nullptr);
}

// Forgets the touch without raising ended or exited, so the page gets no closing action from here.
// With the flag down, later long tap and swipe calls do nothing.
void MoxWorld::touchesCancelled(const stage::TouchSet& touches) {
    MoxLayer::touchesCancelled(touches);
    _currentHitNode = nullptr;
    _currentHitCollisionName.clear();
    _hitBeganNode = nullptr;
    _captureNode = nullptr;
    _isPrimaryDown = false;
}

// Drops each pointer that refers to the node, comparing addresses only. The touch itself goes on:
// after its current node is gone, the next move is raised on the screen until another node is
// entered.
void MoxWorld::removedAnimationBuilderNode(AnimationBuilderNode* node) {
    if (node == nullptr) {
        return;
    }
    if (_currentHitNode == node) {
        _currentHitNode = nullptr;
        _currentHitCollisionName.clear();
    }
    if (_hitBeganNode == node) {
        _hitBeganNode = nullptr;
    }
    if (_captureNode == node) {
        _captureNode = nullptr;
    }
}

AnimationBuilderNode* MoxWorld::getCaptureNode() {
    // Returned without asking isTouchCapture(), unlike capturingNode(), and still set after the
    // touch has ended.
    return _captureNode;
}
