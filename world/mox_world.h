#pragma once
// The world: the one layer of the one scene the engine runs for the whole process. It is the
// parent of every animation layer the page loads, receives every touch and drives the
// animation runtime once per frame. GL thread only.

#include "engine/geometry.h"
#include "engine/scene.h"
#include "render/tnode.h"
#include "world/mox_controller.h"
#include "world/mox_layer.h"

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
    // A node is being destroyed: forgets it wherever the world's touch routing holds it (no
    // touch state holds nodes yet, so nothing to forget).
    static void removedAnimationBuilderNode(AnimationBuilder::AnimationBuilderNode* node);

  private:
    // The world as the parent render node of every layer it loads.
    GL2::TNode<stage::Node&> renderNode_{*this};

    static MoxWorld* g_MoxWorld;
    static bool _isVisible;
    static bool _isDisplayNativeInfo;
    static stage::Point _nativeInfoPoint;
    static bool _isDisplayTinyNativeInfo;
    static bool _isShowTouchArea;
    static bool _isSendTouchEventAll;
};
