// Render nodes over engine nodes, without GL: re-parenting, destruction order, transforms into
// screen and collision rectangles, the update-list and hit-order hooks, the scissor box.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/touch_test.h"
#include "engine/action.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/scene.h"
#include "engine/sprite.h"
#include "render/blend_mode.h"
#include "render/environment.h"
#include "render/node.h"
#include "render/node_scissor.h"
#include "render/runtime_hooks.h"
#include "render/tnode.h"

namespace GL2 {
namespace {

using AnimationBuilder::TPoint;
using AnimationBuilder::TRect;
using CollisionInfo = AnimationBuilder::TouchTest::CollisionInfo;

// Builds small trees of render nodes over engine nodes and checks parent links, child lists,
// rectangles, hook calls and counters after each step. The director, the runtime hooks and the
// render-node counter are shared by the whole process, so the fixture resets the first two around
// each test and compares the counter at the end. The design height is read once per process, which
// is why an environment reads it before the tests begin. Time passes through drawFrame, whose
// argument is the step in seconds. Hooks are captureless lambdas, so they log through global
// pointers that a test sets and clears.
void setView(float designWidth, float designHeight, float frameWidth, float frameHeight) {
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(frameWidth, frameHeight);
    view->setDesignResolutionSize(designWidth, designHeight, stage::ResolutionPolicy::ExactFit);
    stage::Director::instance().setGLView(view);
}

// The design height that collision rectangles use is fixed at its first read: make that read
// happen against a 320 × 480 view before any test runs.
class DesignHeightEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        stage::Director::instance().reset();
        setView(320, 480, 320, 480);
        // This read is what fixes the height, so it is more than a check. Without it, a test that
        // installs a 600-point view could be the first reader, and collision rectangles would flip
        // around 600 for the rest of the process.
        ASSERT_EQ(getDesignResolutionHeight(), 480.f);
    }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. The variable exists to
// make the registration run during static initialisation, before the tests start.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DesignHeightEnvironment);

class RenderNodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stage::Director::instance().reset();
        setView(320, 480, 320, 480);
        setRuntimeHooks({});
        // The counter is compared with this starting value and not with zero, so render nodes that
        // live outside the test do not matter.
        counterAtStart_ = getNodeBaseCounter();
    }
    void TearDown() override {
        // Hooks are cleared so that none of them can write to the log of a finished test.
        setRuntimeHooks({});
        stage::Director::instance().reset();
        // The locals of the test body are already destroyed when TearDown runs, so a difference
        // here means an unbalanced constructor and destructor.
        EXPECT_EQ(getNodeBaseCounter(), counterAtStart_) << "render nodes leaked or double-counted";
    }
    int counterAtStart_ = 0;
};

// The margin is needed for rotated entries, whose corners go through sines and cosines and do not
// land on exact floats.
void expectRectNear(const TRect<float>& actual, const TRect<float>& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.width, expected.width, 1e-3f);
    EXPECT_NEAR(actual.height, expected.height, 1e-3f);
}

// A random walk of moves between five group nodes; after each move every engine parent must
// be the render parent the moves imply, and each engine child list must hold exactly the
// render children.
TEST_F(RenderNodeTest, ReparentingKeepsEngineTreeEqualToRenderTree) {
    constexpr int kNodes = 6;
    // Each node sits behind a unique_ptr because the engine tree holds addresses of embedded
    // engine nodes, which must not move when the vector grows.
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(std::make_unique<Node>());
    }
    std::map<int, int> parentOf;  // child index -> parent index (the model)
    // {child, new parent}; -1 removes from the current parent. Node 0 stays the root; the
    // moves never form a cycle.
    const std::pair<int, int> moves[] = {
        {1, 0}, {2, 0},  {3, 1}, {4, 1}, {5, 3},  {3, 2}, {4, 2},  {5, 4},
        {1, 2}, {3, -1}, {3, 0}, {3, 0}, {5, -1}, {5, 1}, {2, -1}, {2, 0},
    };
    for (const auto& [child, parent] : moves) {
        SCOPED_TRACE("move " + std::to_string(child) + " to " + std::to_string(parent));
        if (parent < 0) {
            // The lookup relies on the child being in the model: operator[] would insert parent 0
            // for a missing one. A -1 move is therefore valid only for a child that has a parent
            // at that point.
            nodes[parentOf[child]]->removeChild(nodes[child].get());
            parentOf.erase(child);
        } else {
            nodes[parent]->addChild(nodes[child].get());
            // Assignment overwrites the old parent, because addChild on a node that already has
            // one is a move. In {3, 2}, node 3 leaves node 1 without a removeChild call.
            parentOf[child] = parent;
        }
        for (int i = 0; i < kNodes; ++i) {
            stage::Node* expectedParent =
                parentOf.count(i) ? &nodes[parentOf[i]]->engineNode : nullptr;
            EXPECT_EQ(nodes[i]->engineNode.parent(), expectedParent) << "node " << i;
            size_t children = 0;
            for (const auto& [c, p] : parentOf) {
                children += p == i ? 1 : 0;
            }
            // The parent check alone would miss a child listed twice. After {3, 0} is played
            // twice, node 0 must have two children, nodes 2 and 3, and not three.
            EXPECT_EQ(nodes[i]->engineNode.childCount(), children) << "node " << i;
        }
    }
}

// A page can ask to hang a node under its own descendant. Detaching it first and then having
// the add refused would drop the subtree from the layer; adding it would close a loop.
TEST_F(RenderNodeTest, MovingANodeUnderItselfOrItsDescendantChangesNothing) {
    Node root;
    Node middle;
    Node leaf;
    root.addChild(&middle);
    middle.addChild(&leaf);
    leaf.addChild(&middle);
    middle.addChild(&middle);
    EXPECT_EQ(middle.engineNode.parent(), &root.engineNode);
    EXPECT_EQ(leaf.engineNode.parent(), &middle.engineNode);
    EXPECT_EQ(leaf.engineNode.childCount(), 0u);
    EXPECT_EQ(root.engineNode.childCount(), 1u);
    // The visit walks the tree recursively, so it would not come back if one of the refused moves
    // had closed a loop.
    root.engineNode.visit();
}

TEST_F(RenderNodeTest, MovingANodeKeepsItsZOrderAndRunningActions) {
    Node a;
    Node b;
    Node child;
    Node sibling;
    child.setZOrder(5);  // no parent yet: stored, applied when added
    a.addChild(&child);
    EXPECT_EQ(child.engineNode.localZOrder(), 5);
    // 100 points in 10 seconds, or 10 points per second, which is the distance expected after the
    // one-second frame below.
    child.engineNode.runAction(stage::MoveBy::create(10.f, stage::Point(100, 0)));

    b.addChild(&sibling);
    b.addChild(&child);
    EXPECT_EQ(child.engineNode.parent(), &b.engineNode);
    EXPECT_EQ(a.engineNode.childCount(), 0u);
    EXPECT_EQ(child.engineNode.localZOrder(), 5);
    EXPECT_EQ(child.engineNode.runningActionCount(), 1u) << "moving must not clean up";
    EXPECT_EQ(b.engineNode.children().back(), &child.engineNode) << "z 5 draws after z 0";

    child.setZOrder(-1);  // with a parent: reordered there
    // The sibling has z 0, so -1 has to bring the child from the back of the list to the front
    // without a new addChild.
    EXPECT_EQ(b.engineNode.children().front(), &child.engineNode);

    // The nodes hang in no scene, yet their actions are stepped by the director. The zero-length
    // frame uses up the first step, so the next one counts its full second.
    stage::Director::instance().drawFrame(0.0);  // an action's first step starts its clock
    stage::Director::instance().drawFrame(1.0);
    EXPECT_NEAR(child.engineNode.position().x, 10.f, 1e-3f) << "the action still runs";
}

TEST_F(RenderNodeTest, RemovingAndReaddingNeverDestroysTheEngineNode) {
    Node parent;
    Node child;
    for (int i = 0; i < 100; ++i) {
        parent.removeChild(&child);  // also when it is not a child: ignored
        parent.addChild(&child);
        // Draining carries out any deferred releases now. If moving a node released it once too
        // often, the count would fall within the loop and the embedded engine node would be
        // destroyed under its wrapper.
        stage::AutoreleasePool::drain();
    }
    EXPECT_EQ(child.engineNode.parent(), &parent.engineNode);
    // The render node's own hold on the engine node has to survive, whatever the parent's child
    // list adds or gives back.
    EXPECT_GE(child.engineNode.referenceCount(), 1u);
    parent.removeChild(&child);
    EXPECT_EQ(parent.engineNode.childCount(), 0u);
}

// An engine node kind that reports, from its destructor, the state the fixed destruction
// order promises at that moment.
struct DestructionRecord {
    std::vector<std::string> events;
};

class RecordingEngineNode : public stage::Node {
  public:
    // The record is borrowed and has to outlive the node, which writes to it from its destructor.
    explicit RecordingEngineNode(DestructionRecord* record) : record_(record) {}
    // The body runs before the base class is torn down, so the parent, the actions and the counter
    // can still be read here.
    ~RecordingEngineNode() override {
        record_->events.push_back(std::string("engine destroyed: parent ") +
                                  (parent() ? "set" : "null") + ", actions " +
                                  std::to_string(runningActionCount()) + ", render nodes " +
                                  std::to_string(getNodeBaseCounter()));
    }
    void onExit() override {
        record_->events.push_back("engine exit");
        // The base call has to stay: the override adds a log entry to the engine's exit handling
        // and does not replace it.
        stage::Node::onExit();
    }

  private:
    DestructionRecord* record_;
};

TEST_F(RenderNodeTest, EmbeddedEngineNodeGoesInTheFixedOrder) {
    DestructionRecord record;
    stage::Scene* scene = stage::Scene::create();
    // onExit is reported for a node that leaves a running scene, so the scene has to run before
    // the node is added.
    stage::Director::instance().runWithScene(scene);
    TNode<stage::Scene&> sceneWrapper(*scene);
    {
        auto node = std::make_unique<TNode<RecordingEngineNode>>(&record);
        sceneWrapper.addChild(node.get());
        node->engine().runAction(stage::MoveBy::create(5.f, stage::Point(1, 1)));
        node->engine().scheduleUpdate();
        // Taken while the node is alive. The engine node's destructor must still see this number,
        // because the count drops only when the base part of the render node goes.
        const int counted = getNodeBaseCounter();
        node.reset();
        EXPECT_EQ(getNodeBaseCounter(), counted - 1);
        // The assertion stops the test before the two events are indexed. A third event would mean
        // a second exit or a second destruction.
        ASSERT_EQ(record.events.size(), 2u);
        EXPECT_EQ(record.events[0], "engine exit") << "removed from the running scene first";
        EXPECT_EQ(record.events[1], "engine destroyed: parent null, actions 0, render nodes " +
                                        std::to_string(counted))
            << "the engine node goes before the render-node part is uncounted";
    }
    EXPECT_EQ(scene->childCount(), 0u);
    stage::Director::instance().drawFrame(0.5);  // no dangling action or schedule is touched
    // A wrapper over a reference type reports that it does not own its engine node, so the scene
    // stays the engine's to free.
    EXPECT_FALSE(TNode<stage::Scene&>::ownsEngineNode());
}

// Parents destroyed before their children and children before their parents, with actions
// and schedules on both: ASan reports any engine node that is touched after it is gone.
TEST_F(RenderNodeTest, EitherDestructionOrderLeavesNoDanglingEngineNode) {
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "parent first" : "children first");
        auto parent = std::make_unique<Node>();
        std::vector<std::unique_ptr<Node>> children;
        for (int i = 0; i < 3; ++i) {
            children.push_back(std::make_unique<Node>());
            parent->addChild(children.back().get());
            children.back()->engineNode.runAction(stage::MoveBy::create(1.f, stage::Point(1, 0)));
            children.back()->engineNode.scheduleUpdate();
        }
        // Child 0 moves from the parent to child 2, so the parent keeps children 1 and 2 as direct
        // children and one subtree is two levels deep.
        children[2]->addChild(children[0].get());  // one grandchild
        parent->engineNode.scheduleUpdate();
        if (parentFirst) {
            parent.reset();
            // Child 1 is a direct child, so the dying parent has to clear its link. Otherwise the
            // frame drawn next would work with a pointer to a destroyed node.
            EXPECT_EQ(children[1]->engineNode.parent(), nullptr);
            EXPECT_EQ(children[1]->engineNode.runningActionCount(), 1u)
                << "a child's own actions stay when its parent goes";
        }
        // This frame steps the survivors' actions and updates after the parent is gone, or all of
        // them while everything is still alive, depending on the pass.
        stage::Director::instance().drawFrame(0.1);
        children.clear();
        // In the parent-first pass the pointer is already empty and this does nothing.
        parent.reset();
        stage::Director::instance().drawFrame(0.1);
        stage::AutoreleasePool::drain();
    }
}

// A page callback run at the end of a node's action may delete that node: the render node and
// its engine node go in the middle of the action's own step.
TEST_F(RenderNodeTest, NodeDeletedByItsOwnActionsCallGoesCleanly) {
    stage::Scene* scene = stage::Scene::create();
    stage::Director::instance().runWithScene(scene);
    TNode<stage::Scene&> root(*scene);
    for (const bool inSequence : {false, true}) {
        SCOPED_TRACE(inSequence ? "call at the end of a sequence" : "call alone");
        // A raw pointer, because the callback takes over the deletion. The test must not use the
        // node once the frames have run, and it would leak if the call never came.
        auto* node = new Node();
        root.addChild(node);
        auto* call = stage::CallFunction::create(nullptr, [node](stage::Node*) { delete node; });
        if (inSequence) {
            node->engineNode.runAction(
                stage::Sequence::create({stage::MoveBy::create(0.5f, stage::Point(5, 0)), call}));
        } else {
            node->engineNode.runAction(call);
        }
        const int counted = getNodeBaseCounter();
        // The first step only starts the clock, so the 0.5 second move ends on the third step of
        // 0.25. The fourth frame then runs with the node gone and would expose an action that is
        // still listed.
        for (int i = 0; i < 4; ++i) {
            stage::Director::instance().drawFrame(0.25);
        }
        EXPECT_EQ(getNodeBaseCounter(), counted - 1);
        EXPECT_EQ(scene->childCount(), 0u);
    }
}

TEST_F(RenderNodeTest, ReferenceWrapperLeavesItsEngineNodeAlone) {
    stage::Node* engine = stage::Node::create();
    // The test takes its own reference so that the engine node outlives the drain below. That
    // reference is the 1 expected at the end.
    engine->retain();
    {
        TNode<stage::Node&> wrapper(*engine);
        EXPECT_EQ(&wrapper.engineNode, engine);
        Node child;
        wrapper.addChild(&child);
        EXPECT_EQ(engine->childCount(), 1u);
        // The child is taken out before the scope ends, so the engine node does not keep a pointer
        // to a node that lives on this stack frame.
        wrapper.removeChild(&child);
    }
    stage::AutoreleasePool::drain();
    EXPECT_EQ(engine->referenceCount(), 1u) << "the wrapper neither retained nor released it";
    engine->release();
}

TEST_F(RenderNodeTest, GroupScissorAndReferenceNodesHaveNoSize) {
    Node group;
    TNode<NodeScissor> scissor;
    stage::Node engine;
    TNode<stage::Node&> reference(engine);
    // The nodes are reached through NodeBase, so the loop checks what a caller sees without
    // knowing the concrete type.
    for (NodeBase* node : std::initializer_list<NodeBase*>{&group, &scissor, &reference}) {
        node->setSize(stage::Size(10, 20));
        // A size set on these kinds is dropped, not stored: neither the getter nor the engine
        // node's content size may change.
        EXPECT_EQ(node->getSize(), stage::Size(0, 0));
        EXPECT_EQ(node->engineNode.contentSize(), stage::Size(0, 0));
    }
}

TEST_F(RenderNodeTest, ScaleColourAndAnchorPassToTheEngineNode) {
    Node node;
    EXPECT_EQ(node.getRGB(), (Color{1, 1, 1})) << "white when no colour was set";
    node.setRGB(Color{0.5f, 0.25f, 1.f});
    EXPECT_EQ(node.engineNode.color(), stage::Color3F(0.5f, 0.25f, 1.f));
    EXPECT_EQ(node.getRGB(), (Color{0.5f, 0.25f, 1.f}));
    // The negative factor has to pass unchanged, since it mirrors the node.
    node.setScale(TPoint<float>{2.f, -3.f});
    EXPECT_EQ(node.getScale(), (TPoint<float>{2.f, -3.f}));
    node.setAnchorPoint(TPoint<float>{0.5f, 1.f});
    // The anchor arrives as it was given. The y flip that NinePatchSprite makes, where 0.25
    // becomes 0.75, does not happen for a plain node.
    EXPECT_EQ(node.engineNode.anchorPoint(), stage::Point(0.5f, 1.f));
}

TEST_F(RenderNodeTest, ScreenPositionFlipsByTheWindowHeight) {
    Node root;
    Node node;
    root.addChild(&node);
    node.engineNode.setPosition(10, 20);
    EXPECT_EQ(node.getScreenPositon(), stage::Point(10, 460));

    // Anchor (0.5, 0.5) of a 40 × 20 node at (160, 240): the anchor sits on the position.
    node.engineNode.setContentSize(stage::Size(40, 20));
    node.setAnchorPoint(TPoint<float>{0.5f, 0.5f});
    node.engineNode.setPosition(160, 240);
    // The lower-left corner is at (140, 230), so returning that corner in place of the anchor
    // would give (140, 250).
    EXPECT_EQ(node.getScreenPositon(), stage::Point(160, 240));

    // Under a parent at (100, 100) scaled by 2 and rotated 90° clockwise, a child at (10, 20)
    // lands at (100 + 2·20, 100 − 2·10) = (140, 80) in y-up world, (140, 400) on screen.
    root.engineNode.setPosition(100, 100);
    root.setScale(TPoint<float>{2.f, 2.f});
    root.engineNode.setRotation(90.f);
    // The anchor goes back to the corner, so the 40 × 20 size left over from the step above does
    // not enter the result.
    node.setAnchorPoint(TPoint<float>{0.f, 0.f});
    node.engineNode.setPosition(10, 20);
    const stage::Point p = node.getScreenPositon();
    EXPECT_NEAR(p.x, 140.f, 1e-3f);
    EXPECT_NEAR(p.y, 400.f, 1e-3f);
}

TEST_F(RenderNodeTest, CollisionRectanglesAreScreenBoxesOfTransformedEntries) {
    // The output keeps what it held; one rectangle is appended per entry, in entry order.
    Node root;
    Node node;
    root.addChild(&node);
    const std::vector<CollisionInfo> entries = {
        {stage::Rect(0, 0, 20, 20), "a"},
        {stage::Rect(10, 0, 10, 10), "b"},
    };
    struct Row {
        const char* name;
        stage::Point position;
        float rotation;
        TPoint<float> scale;
        TRect<float> first;
        TRect<float> second;
    };
    const float r = 20.f * std::sqrt(0.5f);  // 14.142: half the diagonal of the 20 square
    const Row rows[] = {
        // Plain: y' = 480 − y − h.
        {"untransformed", {100, 100}, 0.f, {1, 1}, {100, 360, 20, 20}, {110, 370, 10, 10}},
        // Scale (2, 3): x 100..140, y 100..160.
        {"scaled", {100, 100}, 0.f, {2, 3}, {100, 320, 40, 60}, {120, 350, 20, 30}},
        // 45° clockwise: (20, 0) → (r, −r), (0, 20) → (r, r), (20, 20) → (2r, 0); box x
        // 100..100+2r, y 100−r..100+r. The second square's corners (10, 0), (20, 0), (10, 10),
        // (20, 10) go to x 100+r/2..100+3r/2, y 100−r..100.
        {"rotated 45",
         {100, 100},
         45.f,
         {1, 1},
         {100, 480 - (100 - r) - 2 * r, 2 * r, 2 * r},
         {100 + r / 2, 480 - (100 - r) - r, r, r}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        node.engineNode.setPosition(row.position);
        node.engineNode.setRotation(row.rotation);
        node.setScale(row.scale);
        // The leading rectangle is a marker: if the call cleared or overwrote the vector, the
        // first comparison would fail.
        std::vector<TRect<float>> out = {{1, 2, 3, 4}};
        node.getCollisionRect(entries, out);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], (TRect<float>{1, 2, 3, 4}));
        // In the rotated row the highest corner is at 100 + r, so the first top edge is 480 −
        // 114.142 = 365.858. The second box ends at y 100, so its top edge is 380.
        expectRectNear(out[1], row.first);
        expectRectNear(out[2], row.second);
    }
    // A scaled parent enters through the node-to-world transform: parent scale 2 at the origin,
    // child unscaled at (10, 10): entry (0, 0, 20, 20) → x 20..60, y 20..60.
    root.setScale(TPoint<float>{2, 2});
    node.engineNode.setPosition(10, 10);
    node.engineNode.setRotation(0);
    node.setScale(TPoint<float>{1, 1});
    std::vector<TRect<float>> out;
    node.getCollisionRect({entries[0]}, out);
    ASSERT_EQ(out.size(), 1u);
    // The doubled entry spans y 20..60 from the bottom, so its top edge is 480 − 60 = 420 on
    // screen.
    expectRectNear(out[0], {20, 480 - 20 - 40, 40, 40});
}

TEST_F(RenderNodeTest, CollisionRectanglesUseTheDesignHeightFixedAtFirstRead) {
    // Design and frame differ by a factor of 2, and the design height differs from the 480 read at
    // start-up, so the two getters have to disagree here.
    setView(320, 600, 640, 1200);
    EXPECT_EQ(_getDesignResolutionHeight(), 600.f);
    EXPECT_EQ(getDesignResolutionHeight(), 480.f) << "read once for the process";
    Node node;
    std::vector<TRect<float>> out;
    node.getCollisionRect({{stage::Rect(0, 0, 10, 10), ""}}, out);
    // The flip uses the fixed height: 480 − 0 − 10 = 470. With the height of the current view it
    // would be 590.
    expectRectNear(out[0], {0, 470, 10, 10});
    EXPECT_EQ(node.getScreenPositon(), stage::Point(0, 600)) << "the window height is live";
}

TEST_F(RenderNodeTest, DesignResolutionFallsBackBeforeAnyView) {
    stage::Director::instance().setGLView(nullptr);
    EXPECT_EQ(_getDesignResolutionWidth(), 320.f);
    EXPECT_EQ(_getDesignResolutionHeight(), 480.f);
    // The getters with the leading underscore follow the view: after reporting the 320 × 480
    // fallback they must report the new size at once.
    setView(640, 960, 640, 960);
    EXPECT_EQ(_getDesignResolutionWidth(), 640.f);
    EXPECT_EQ(_getDesignResolutionHeight(), 960.f);
}

TEST_F(RenderNodeTest, UpdateTimeSpeedIsTheSchedulersTimeScale) {
    setUpdateTimeSpeed(0.5f);
    EXPECT_EQ(getUpdateTimeSpeed(), 0.5f);
    EXPECT_EQ(stage::Director::instance().scheduler().timeScale(), 0.5f);
    // The scale goes back to 1 here so that later frames run at normal speed.
    setUpdateTimeSpeed(1.f);
}

// It points at a local vector of the running test and is null otherwise, so a hook may run only
// between the two assignments.
std::vector<std::string>* g_hookLog = nullptr;

TEST_F(RenderNodeTest, UpdateListMembershipChangesOnlyOnTransitions) {
    std::vector<std::string> log;
    g_hookLog = &log;
    RuntimeHooks hooks;
    hooks.addUpdate = [](NodeBase&) { g_hookLog->push_back("add"); };
    hooks.removeUpdate = [](NodeBase&) { g_hookLog->push_back("remove"); };
    setRuntimeHooks(hooks);
    Node node;
    // A new node starts off the list, so this must call no hook. The log would otherwise begin
    // with "remove".
    node.setIsUpdateRequired(false);  // not listed: nothing to leave
    node.setIsUpdateRequired(true);
    node.setIsUpdateRequired(true);  // already listed
    EXPECT_TRUE(node.isUpdateRequired());
    node.setIsUpdateRequired(false);
    node.setIsUpdateRequired(false);
    EXPECT_EQ(log, (std::vector<std::string>{"add", "remove"}));

    // Destroyed while listed: it leaves the list rather than staying there dangling.
    log.clear();
    {
        Node listed;
        // The inner scope ends before the log is checked, so the "remove" can come only from the
        // destructor.
        listed.setIsUpdateRequired(true);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"add", "remove"}));
    // The outer node is still alive, but it is off the list. Its destructor must therefore call no
    // hook, which would write through this null pointer.
    g_hookLog = nullptr;
}

TEST_F(RenderNodeTest, SuspendPausesOnlyNodesThatRunActions) {
    struct Counting : stage::Node {
        int updates = 0;
        void update(float) override { ++updates; }
    };
    TNode<Counting> idle;
    TNode<Counting> busy;
    idle.engine().scheduleUpdate();
    busy.engine().scheduleUpdate();
    // One point per second, started before the suspend so that this node counts as running
    // actions.
    busy.engine().runAction(stage::MoveBy::create(10.f, stage::Point(10, 0)));
    idle.suspendAction();
    busy.suspendAction();
    stage::Director::instance().drawFrame(1.0);
    EXPECT_EQ(idle.engine().updates, 1) << "no action runs: its updates are not paused";
    EXPECT_EQ(busy.engine().updates, 0);
    // The suspended frame does not use up the action's first step either, which is why two frames
    // are needed after the resume before the node has moved one point.
    EXPECT_EQ(busy.engine().position().x, 0.f);
    busy.resumeAction();
    stage::Director::instance().drawFrame(1.0);  // the action's first step starts its clock
    stage::Director::instance().drawFrame(1.0);
    // Two updates for the two frames after the resume: the suspended frame is not made up for
    // later.
    EXPECT_EQ(busy.engine().updates, 2);
    EXPECT_NEAR(busy.engine().position().x, 1.f, 1e-4f);
}

// Hit-test visit: a recorder stands in for hit testing and logs the user data it receives.
std::vector<void*>* g_hitLog = nullptr;

TEST_F(RenderNodeTest, HitTestGroupsReachTheHitOrderInDrawingOrder) {
    std::vector<void*> log;
    g_hitLog = &log;
    RuntimeHooks hooks;
    hooks.orderHitTestNode = [](AnimationBuilder::AnimationBuilderNode* n) {
        // The pointer is stored and never followed, so any address can serve as user data.
        g_hitLog->push_back(n);
    };
    setRuntimeHooks(hooks);

    stage::Scene* scene = stage::Scene::create();
    stage::Director::instance().runWithScene(scene);
    TNode<stage::Scene&> root(*scene);
    Node group;  // draws nothing, has no drawing descendants
    Node back;
    Node front;
    // Three distinct addresses identify the nodes in the log. The values are not read.
    int tagGroup = 0, tagBack = 0, tagFront = 0;
    group.engineNode.setUserData(&tagGroup);
    back.engineNode.setUserData(&tagBack);
    front.engineNode.setUserData(&tagFront);
    root.addChild(&group);
    group.addChild(&front);
    group.addChild(&back);
    // The front node was added first, so its place at the end of the log can come only from the z
    // order.
    front.setZOrder(2);

    stage::Director::instance().drawFrame(0.016);
    EXPECT_TRUE(log.empty()) << "nothing is hit-testable yet";

    group.setIsHitTestEnable(true);
    front.setIsHitTestEnable(true);
    back.setIsHitTestEnable(true);
    stage::Director::instance().drawFrame(0.016);
    EXPECT_EQ(log, (std::vector<void*>{&tagGroup, &tagBack, &tagFront}))
        << "parent first, then children in z order";

    log.clear();
    group.setIsHitTestEnable(false);
    // An invisible node is left out of the hit order although its flag is still set.
    back.engineNode.setVisible(false);
    stage::Director::instance().drawFrame(0.016);
    EXPECT_EQ(log, (std::vector<void*>{&tagFront})) << "a marked child keeps its group visited";

    log.clear();
    front.setIsHitTestEnable(false);
    back.setIsHitTestEnable(false);
    stage::Director::instance().drawFrame(0.016);
    EXPECT_TRUE(log.empty());
    // Marks are counted up to the scene, so each flag that was switched on must give back its
    // share. A leftover would keep the scene visiting nodes that have nothing to draw or hit.
    EXPECT_EQ(scene->markedDescendantCount(), 0) << "every mark was taken back";
    g_hitLog = nullptr;
}

TEST_F(RenderNodeTest, HitTestOffLeavesADrawingNodeMarked) {
    Node parent;
    TNode<ABCCNode<stage::Sprite>> sprite;
    parent.addChild(&sprite);
    EXPECT_EQ(parent.engineNode.markedDescendantCount(), 1) << "a sprite draws: marked";
    // The mark has two possible reasons, drawing and hit testing, but it adds one to the parent's
    // count. Switching hit testing off may take it away only when the node does not draw.
    sprite.engine().setIsHitTestEnable(true);
    EXPECT_EQ(parent.engineNode.markedDescendantCount(), 1) << "marked once, not twice";
    sprite.engine().setIsHitTestEnable(false);
    EXPECT_TRUE(sprite.engine().isMarked()) << "still visited, so it still draws";
    EXPECT_EQ(parent.engineNode.markedDescendantCount(), 1);
    sprite.engine().setIsDrawRect(true);
    EXPECT_TRUE(sprite.engine().isDrawRect());
    EXPECT_FALSE(sprite.engine().isHitTestEnable()) << "the two flags are separate bits";
}

TEST_F(RenderNodeTest, BlendModesMapToBlendFunctionsAndBack) {
    stage::Sprite sprite;
    // Set to false first, so that the check below shows applyBlendMode switching it on.
    sprite.setOpacityModifyRgb(false);
    applyBlendMode(sprite, BlendMode::Add);
    EXPECT_EQ(sprite.blendFunc(), stage::BlendFunc::additive());
    EXPECT_TRUE(sprite.isOpacityModifyRgb());
    EXPECT_EQ(blendModeOf(sprite.blendFunc()), BlendMode::Add);
    // A raw value outside the known modes leaves the previous function in place, here the additive
    // one.
    applyBlendMode(sprite, BlendMode::fromRaw(7));
    EXPECT_EQ(sprite.blendFunc(), stage::BlendFunc::additive()) << "unknown modes are ignored";
    applyBlendMode(sprite, BlendMode::Alpha);
    EXPECT_EQ(sprite.blendFunc(), stage::BlendFunc::alphaPremultiplied());
    EXPECT_EQ(blendModeOf(sprite.blendFunc()), BlendMode::Alpha);
    // Two different functions read back as Alpha, so going to a mode and back does not preserve a
    // non-premultiplied function.
    EXPECT_EQ(blendModeOf(stage::BlendFunc::alphaNonPremultiplied()), BlendMode::Alpha)
        << "anything but (ONE, ONE) reads as Alpha";
}

TEST_F(RenderNodeTest, ScissorBoxIsInPixelsFromTheBottomLeft) {
    struct Row {
        const char* name;
        float retina;
        stage::Rect rect;
        TRect<int16_t> box;
    };
    const Row rows[] = {
        // y = 2·(480 − (0 + 50)) = 860
        {"top strip at retina 2", 2.f, {0, 0, 100, 50}, {0, 860, 200, 100}},
        {"retina 1", 1.f, {10, 20, 30, 40}, {10, 420, 30, 40}},
        // 1.5·10.5 = 15.75 → 15; 1.5·(480 − 33.3) = 670.05 → 670; 1.5·11.1 = 16.65 → 16
        {"fractions truncate", 1.5f, {10.5f, 22.2f, 11.1f, 11.1f}, {15, 670, 16, 16}},
        {"width 0 disables clipping", 2.f, {5, 5, 0, 10}, {10, 930, 0, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scale is set before the rectangle, so the box is in this row's pixels whether it is
        // worked out on setting or on reading.
        setRetinaScale(row.retina);
        NodeScissor scissor;
        scissor.setScissorRect(row.rect);
        // The rectangle is read back in points and untouched. Scaling, flipping and truncation
        // affect the box alone.
        EXPECT_EQ(scissor.getScissorRect(), row.rect);
        EXPECT_EQ(scissor.getScissorBox(), row.box);
    }
    // The fixture does not restore the scale, so it is done here. The checks in the loop are not
    // fatal, so this line is reached even when a row fails.
    setRetinaScale(1.f);
}

}  // namespace
}  // namespace GL2
