#pragma once
// The world: the one layer of the one scene the engine runs for the whole process. It is the
// parent of every animation layer the page loads, receives every touch and drives the
// animation runtime once per frame. GL thread only.

#include <functional>
#include <string>

#include "animation/types.h"
#include "engine/geometry.h"
#include "engine/scene.h"
#include "render/tnode.h"
#include "world/drag_touch.h"
#include "world/mox_controller.h"
#include "world/mox_layer.h"

namespace AnimationBuilder {
class ActionData;
class AnimationBuilderNode;
}  // namespace AnimationBuilder

class MoxWorld : public MoxLayer {
  public:
    // A new engine scene holding a new world as its child (autoreleased).
    static stage::Scene* scene();
    // A new world after init(); null when init fails. Autoreleased.
    static MoxWorld* create();

    MoxWorld();
    ~MoxWorld() override;

    // Registers the world (before anything else), runs the layer's init and, when that
    // succeeds, schedules update with priority 0 and enables touches.
    bool init() override;
    // Advances every animation layer.
    void update(float dt) override;
    // Starts a hit-order pass, draws the world and, while touch events are enabled, rebuilds
    // the host's hit snapshot.
    void visit() override;

    // Touch routing. Every touch is hit-tested against the animation layers and raised as a
    // touch action ("action_touch_began", "_moved", "_enterd", "_exited", "_ended", "_click",
    // "_long_tap", "_swipe") on the controller of the node under the finger, or as a screen
    // event (layer and node "ABScreen") when it hits no node; the page's callbacks for those
    // names end with the touch data. Only the primary finger (id 0) begins and ends a touch;
    // moves follow the set's first touch whatever its id. Drag actions on the nodes under the
    // finger are fed on the way.
    using MoxLayer::moxTouchesBegan;
    using MoxLayer::moxTouchesEnded;
    using MoxLayer::moxTouchesMoved;
    void moxTouchesBegan(const stage::TouchSet& touches, long long timeMs) override;
    void moxTouchesMoved(const stage::TouchSet& touches, long long timeMs,
                         long sinceSampleMs) override;
    void moxTouchesEnded(const stage::TouchSet& touches, long long timeMs, long sinceLastMoveMs,
                         float velocityX, float velocityY, bool isLongTap) override;
    void moxLongTapGesture(const stage::Point& point) override;
    void moxSwipeGesture(const stage::Point& point, MoxTouchDirection direction, float distance,
                         float speed) override;
    // Forgets the touch's nodes; the gesture timers keep running and then find nothing.
    void touchesCancelled(const stage::TouchSet& touches) override;

    // A node is being destroyed: every touch state that points at it is cleared.
    static void removedAnimationBuilderNode(AnimationBuilder::AnimationBuilderNode* node);
    // The node hit when the current (or last) touch began; it captures the touch while its
    // touch-capture flag is set.
    static AnimationBuilder::AnimationBuilderNode* getCaptureNode();

    // The live world (the layer, not the engine scene); null before one exists.
    static MoxWorld* getMoxWorld();
    static MoxWorld* getCurrentScene();

    // Requested visibility of the whole native layer, applied now when the world exists and
    // at its creation otherwise.
    static void show(bool visible);
    static bool isShown();

    // Loads the project file at path (one leading "/" dropped) as the layer layerName under the
    // world. A file that cannot be read does nothing.
    static void setAnimationBuilderJson(const char* path, const char* layerName);

    // Background and foreground hooks of the application.
    static void enterBackground();
    static void enterForeground();

    // The native information overlay switches (stored and readable; nothing draws them).
    static void toggleNativeInfo(bool show, int x, int y);
    static void toggleTinyNativeInfo(bool show);
    static bool isDisplayNativeInfo();
    static bool isDisplayTinyNativeInfo();
    static stage::Point getDisplayNativeInfoPoint();
    static bool isShowTouchArea();
    static void setIsShowTouchArea(bool show);
    static void setIsSendTouchEventAll(bool all);
    static bool isSendTouchEventAll();

    // The controller passed to every layer this world loads.
    static MoxController& controller();
    // Page callbacks of that controller (MoxController's operations of the same names).
    static void addCallback(const CallbackParam& param);
    static CCCallback<MoxController>* addCCCallback(
        const CallbackParam& param, AnimationBuilder::AnimationBuilderNodeRoot& root,
        AnimationBuilder::AnimationBuilderNode& node);
    static void removeCallback(int id);
    static void removeAllCallback();

  private:
    using DragOperation = std::function<void(Mox::DragTouchReceiver& drag)>;
    // Runs the operation on the drag action of each node under the point, from node down,
    // until a consuming drag or a capturing node stops the walk. True when a consuming drag
    // was dragging or pinching when the operation began.
    static bool dragCall(AnimationBuilder::AnimationBuilderNode* node,
                         const AnimationBuilder::TPoint<float>& point,
                         const DragOperation& operation);
    // The capturing node when it has its capture flag set, else null.
    static AnimationBuilder::AnimationBuilderNode* capturingNode();
    void _raiseTouchEvent(const stage::Point& point, const AnimationBuilder::TRect<float>& rect,
                          const char* collisionName, int subType,
                          AnimationBuilder::AnimationBuilderNode* node,
                          AnimationBuilder::ActionData& actionData, const std::string& extra,
                          bool isLongTap, const stage::Point* dragPoint);
    void _raiseScreenTouchEvent(const stage::Point& point, int subType,
                                AnimationBuilder::ActionData& actionData, const char* extra);
    // The ",nodes:[...]" list of every node under the point, node first; "" unless every
    // node is asked for (setIsSendTouchEventAll).
    static std::string MakeNodesParam(AnimationBuilder::AnimationBuilderNode* node,
                                      const stage::Point& point,
                                      const AnimationBuilder::TRect<float>& rect,
                                      const char* collisionName);

    // The world as the parent render node of every layer it loads.
    GL2::TNode<stage::Node&> renderNode_{*this};

    static MoxWorld* g_MoxWorld;
    static bool _isVisible;
    static bool _isDisplayNativeInfo;
    static stage::Point _nativeInfoPoint;
    static bool _isDisplayTinyNativeInfo;
    static bool _isShowTouchArea;
    static bool _isSendTouchEventAll;

    static AnimationBuilder::AnimationBuilderNode* _currentHitNode;
    static std::string _currentHitCollisionName;
    static AnimationBuilder::AnimationBuilderNode* _hitBeganNode;
    static AnimationBuilder::AnimationBuilderNode* _captureNode;
    static stage::Point _beganPoint;
    static AnimationBuilder::TRect<float> _currentHitcollision;
    // The primary finger is down: long taps and swipes belong to its touch.
    static bool _isPrimaryDown;
};
