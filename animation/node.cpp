/*
 * Keeps animation nodes linked in two trees at once, a logical one held in parent and child
 * pointers and a visual one read back from the engine scene graph through user data. Searches,
 * player removal, parameter lookup and deletion follow the logical links, while the visual
 * searches and the scale check follow the engine links. Layers cache search results, so calls that
 * move or delete nodes send cache clears up one or both trees while the links still exist. User
 * parameters, debug rectangles and the live-node counter are shared by all nodes, so destruction
 * must take a node out of them.
 */
#include "animation/node.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"

#include <algorithm>
#include <cstring>

#include "animation/callback_store.h"
#include "animation/controller.h"
#include "animation/detail/node_counter.h"
#include "animation/key_data.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/node.h"
#include "render/environment.h"
#include "render/node_base.h"
#include "sprite_animation/sa_sprite.h"

namespace AnimationBuilder {
namespace {

// Keyed by node address, so an entry must not outlive its node: a later node allocated at the same
// address would pick up the old parameters. The map owns its values, and the destructor deletes
// them.
std::unordered_map<const AnimationBuilderNode*, UserParameter*>& userParameterMap() {
    static std::unordered_map<const AnimationBuilderNode*, UserParameter*> map;
    return map;
}

std::vector<TRect<float>>& drawRectArray() {
    static std::vector<TRect<float>> rects;
    return rects;
}

// The animation node carried by an engine node's user data.
AnimationBuilderNode* nodeOf(const stage::Node* engine) {
    // The cast is unchecked, so an engine node reached through these trees must carry either null
    // or an AnimationBuilderNode pointer as its user data.
    return engine != nullptr ? static_cast<AnimationBuilderNode*>(engine->userData()) : nullptr;
}

}  // namespace

// The name starts as a string literal and is marked borrowed, so it is not freed until setName
// replaces it with a heap copy. Passing a null render node marks ownership in advance for the one
// set later.
AnimationBuilderNode::AnimationBuilderNode(AnimationBuilderController* controller,
                                           GL2::NodeBase* renderNode)
    : renderNode_(renderNode),
      controller_(controller),
      name_(""),
      ownsRenderNode_(renderNode == nullptr),
      nameBorrowed_(true),
      hasUserParameters_(false),
      hitTest_(false),
      scaleXFlat_(true),
      scaleYFlat_(true),
      scaleFlatPending_(false),
      visualParentDiffers_(false),
      touchCapture_(false) {
    int& counter = detail::animationBuilderNodeCounter();
    // The controller is told before the increment, so the counter still reads 0 during
    // addedFirstNode. The counter covers the nodes of all controllers, so only the controller of
    // the node that finds it at 0 gets the call.
    if (counter == 0 && controller_ != nullptr) {
        controller_->addedFirstNode();
    }
    ++counter;
}

// The order matters. Finding the root needs parent_, clearing the visual caches needs the render
// node, and removing players from the subtree needs the child list, so those steps run before the
// links are cut. Virtual calls made here reach this class's versions, not the overrides of a
// derived class.
AnimationBuilderNode::~AnimationBuilderNode() {
    if (controller_ != nullptr) {
        controller_->removedAnimationBuilderNode(this);
    }
    CCCallbackStore::destroyABNode(this);
    // This removes the players of the whole subtree in one pass. The children deleted later are
    // detached first and so find no root of their own.
    if (AnimationBuilderNodeRoot* root = getAnimationBuilderNodeRoot(); root != nullptr) {
        _removePlayerTree(*root);
    }
    // A node hung under another layer must leave that layer's visual find cache also when it
    // goes with its whole layer (its root is no longer reachable then).
    if (visualParentDiffers_) {
        clearFindVisualNodeCache();
    }
    // No rectangle may stay registered for a destroyed node.
    if (hitTest_) {
        TouchTest::removeNode(*this);
    } else {
        TouchTest::removeHitBounds(*this);
    }
    if (hasUserParameters_) {
        auto& map = userParameterMap();
        if (const auto it = map.find(this); it != map.end()) {
            delete it->second;
            map.erase(it);
        }
    }
    // This stays after the root lookup above, because removeChildren sets parent_ to null.
    if (parent_ != nullptr) {
        parent_->removeChildren(this);
    }
    // Children go while this render node still exists, since addChildren hangs their render nodes
    // under it.
    _deleteChildren();
    if (ownsRenderNode_) {
        delete renderNode_;
    }
    renderNode_ = nullptr;
    _clearUpDate();
    delete children_;
    if (!nameBorrowed_) {
        delete[] name_;
    }
    int& counter = detail::animationBuilderNodeCounter();
    // The decrement comes first here, so a controller sees 0 during removedAllNode.
    if (--counter == 0 && controller_ != nullptr) {
        controller_->removedAllNode();
    }
}

// ---- Tree --------------------------------------------------------------------------------

void AnimationBuilderNode::deleteNode() {
    // Both caches of the layer may hold this node or one below it (the visual cache too when
    // the node hangs under its logical parent), and so may the caches of a layer it hangs in.
    if (parent_ != nullptr) {
        parent_->clearFindNodeCache();
        parent_->clearFindVisualNodeCache();
    }
    // A node hung elsewhere is searched through another chain of parents, which the clears through
    // parent_ do not cover. getVisualParent needs the engine link, so this has to come before the
    // delete.
    if (visualParentDiffers_) {
        if (AnimationBuilderNode* visual = getVisualParent(); visual != nullptr) {
            visual->clearFindNodeCache();
            visual->clearFindVisualNodeCache();
        }
    }
    // The node must have been allocated with new, and the caller may not use its pointer after
    // this call.
    delete this;
}

void AnimationBuilderNode::addChildren(AnimationBuilderNode* child) {
    if (child == nullptr) {
        return;
    }
    // Detaching first keeps a node from being in two child lists. Adding a child again to the same
    // parent moves it to the end: A, B, C with A added again becomes B, C, A.
    if (child->parent_ != nullptr) {
        child->parent_->removeChildren(child);
    }
    if (children_ == nullptr) {
        children_ = new ChildList();
    }
    children_->push_back(child);
    child->parent_ = this;
    if (renderNode_ != nullptr && child->renderNode_ != nullptr) {
        renderNode_->addChild(child->renderNode_);
    }
}

void AnimationBuilderNode::removeChildren(AnimationBuilderNode* child) {
    if (child == nullptr) {
        return;
    }
    // The back pointer is cleared even when this node has no child list, so the child no longer
    // reaches a root through it.
    child->parent_ = nullptr;
    if (children_ == nullptr) {
        return;
    }
    const auto it = std::find(children_->begin(), children_->end(), child);
    if (it != children_->end()) {
        children_->erase(it);
    }
}

void AnimationBuilderNode::setOwnedRenderNode(GL2::NodeBase* renderNode) {
    // Setting the same pointer again must not delete it, hence the comparison. A render node that
    // was only borrowed is replaced without being deleted.
    if (ownsRenderNode_ && renderNode_ != renderNode) {
        delete renderNode_;
    }
    renderNode_ = renderNode;
    ownsRenderNode_ = true;
}

// ---- Names and search --------------------------------------------------------------------

void AnimationBuilderNode::setName(const char* name) {
    // A null name is stored as an empty string, so name_ is never null and the searches can pass
    // it to strcmp unchecked.
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    char* copy = new char[length + 1];
    if (length > 0) {
        std::memcpy(copy, name, length);
    }
    copy[length] = '\0';
    // The old name is freed only after the copy is made, so passing the node's own getName()
    // works.
    if (!nameBorrowed_) {
        delete[] name_;
    }
    name_ = copy;
    nameBorrowed_ = false;
}

// A null name matches nothing, but the whole subtree is still walked before null is returned.
AnimationBuilderNode* AnimationBuilderNode::find(const char* name) {
    if (name != nullptr && std::strcmp(name_, name) == 0) {
        return this;
    }
    if (children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            if (AnimationBuilderNode* found = child->find(name)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The search does not go past an engine child without an animation node: nodes below such a child
// are not found.
AnimationBuilderNode* AnimationBuilderNode::findOnVisualTree(const char* name) {
    if (name != nullptr && std::strcmp(name_, name) == 0) {
        return this;
    }
    if (renderNode_ == nullptr) {
        return nullptr;
    }
    for (stage::Node* engine : renderNode_->engineNode.children()) {
        if (AnimationBuilderNode* child = nodeOf(engine)) {
            if (AnimationBuilderNode* found = child->findOnVisualTree(name)) {
                return found;
            }
        }
    }
    return nullptr;
}

AnimationBuilderNode* AnimationBuilderNode::findAncestor(const char* name) {
    for (AnimationBuilderNode* node = parent_; node != nullptr; node = node->parent_) {
        if (name != nullptr && std::strcmp(node->name_, name) == 0) {
            return node;
        }
    }
    return nullptr;
}

AnimationBuilderNode* AnimationBuilderNode::findNodeFromAncestor(const char* name,
                                                                 AnimationBuilderNode* exclude) {
    if (name == nullptr) {
        return nullptr;
    }
    AnimationBuilderNode* level = this;
    // With no exclusion given, the search starts one level up and skips this node, so its own
    // subtree is not searched.
    if (exclude == nullptr) {
        exclude = this;
        level = parent_;
    }
    while (level != nullptr) {
        if (std::strcmp(level->name_, name) == 0) {
            return level;
        }
        if (level->children_ != nullptr) {
            for (AnimationBuilderNode* child : *level->children_) {
                if (child == exclude) {
                    continue;
                }
                if (std::strcmp(child->name_, name) == 0) {
                    return child;
                }
                if (AnimationBuilderNode* found = child->find(name)) {
                    return found;
                }
            }
        }
        // The level just searched becomes the excluded child of the next one, so no subtree is
        // searched twice. For a root R with children A and B, a search from A checks R, then B and
        // everything below B, and ends when R has no parent.
        exclude = level;
        level = level->parent_;
    }
    return nullptr;
}

AnimationBuilderNode* AnimationBuilderNode::getRelativeVisualNode(const char* path) {
    AnimationBuilderNode* node = this;
    if (path == nullptr) {
        return node;
    }
    // Only leading steps count: "../../x" climbs two visual parents and returns that node without
    // looking for x, and "../a/../b" climbs one.
    while (std::strncmp(path, "../", 3) == 0) {
        node = node->getVisualParent();
        if (node == nullptr) {
            return nullptr;
        }
        path += 3;
    }
    return node;
}

AnimationBuilderNode* AnimationBuilderNode::getVisualParent() const {
    if (renderNode_ == nullptr) {
        return nullptr;
    }
    return nodeOf(renderNode_->engineNode.parent());
}

// This version only passes the question upward and answers null at the top, so a non-null result
// comes from an override somewhere along the parent chain.
AnimationBuilderNodeRoot* AnimationBuilderNode::getAnimationBuilderNodeRoot() {
    return parent_ != nullptr ? parent_->getAnimationBuilderNodeRoot() : nullptr;
}

AnimationBuilderNodeRoot* AnimationBuilderNode::getVisualParentRoot() {
    AnimationBuilderNode* visual = getVisualParent();
    return visual != nullptr ? visual->getVisualParentRoot() : nullptr;
}

void AnimationBuilderNode::clearFindNodeCache() {
    if (parent_ != nullptr) {
        parent_->clearFindNodeCache();
    }
}

void AnimationBuilderNode::clearFindVisualNodeCache() {
    if (AnimationBuilderNode* visual = getVisualParent(); visual != nullptr) {
        visual->clearFindVisualNodeCache();
    }
}

// ---- Visual tree -------------------------------------------------------------------------

void AnimationBuilderNode::setVisualParent(AnimationBuilderNode* parent) {
    if (parent == nullptr || renderNode_ == nullptr || parent->renderNode_ == nullptr) {
        return;
    }
    // The old parent is read from the engine link, so this must happen before addChild changes
    // that link.
    AnimationBuilderNode* old = getVisualParent();
    if (old != nullptr && old != parent_) {
        old->clearFindVisualNodeCache();
    }
    parent->clearFindVisualNodeCache();
    // The flag tells deleteNode, the destructor and _removePlayerTree that a second chain of
    // caches may hold this node. Hanging it back under its logical parent resets the flag.
    visualParentDiffers_ = parent != parent_;
    parent->renderNode_->addChild(renderNode_);
}

void AnimationBuilderNode::removeVisualChild(AnimationBuilderNode* child) {
    if (child == nullptr || renderNode_ == nullptr || child->renderNode_ == nullptr) {
        return;
    }
    clearFindVisualNodeCache();
    renderNode_->removeChild(child->renderNode_);
}

void AnimationBuilderNode::removeAllVisualChildren() {
    if (renderNode_ == nullptr || renderNode_->engineNode.childCount() == 0) {
        return;
    }
    clearFindVisualNodeCache();
    // A copy: each removal changes the engine's child list.
    const std::vector<stage::Node*> children = renderNode_->engineNode.children();
    for (stage::Node* engine : children) {
        if (AnimationBuilderNode* child = nodeOf(engine)) {
            removeVisualChild(child);
        }
    }
}

// ---- Properties --------------------------------------------------------------------------

void AnimationBuilderNode::setVisible(bool visible) {
    if (renderNode_ != nullptr) {
        renderNode_->engineNode.setVisible(visible);
    }
}

bool AnimationBuilderNode::isVisibleTree() const {
    return renderNode_ != nullptr && renderNode_->engineNode.isVisibleInTree();
}

// The flag also decides which TouchTest call the destructor makes. Disabling unregisters the node
// at once, while enabling only sets flags here.
void AnimationBuilderNode::setIsHitTestEnable(bool enable) {
    if (renderNode_ != nullptr) {
        renderNode_->setIsHitTestEnable(enable);
    }
    hitTest_ = enable;
    if (!enable) {
        TouchTest::removeNode(*this);
    }
}

void AnimationBuilderNode::setIsAntiAlias(bool antiAlias) {
    if (renderNode_ != nullptr) {
        renderNode_->engineNode.setAntiAlias(antiAlias);
    }
}

SpriteAnimation::SASprite* AnimationBuilderNode::spriteAnime() const {
    // The kind bit is what justifies the static_cast, so kSpriteAnime may only be set on a node
    // whose render node really is an SASprite. The particle and attractor accessors rely on their
    // bits in the same way.
    if (!isKind(kSpriteAnime) || renderNode_ == nullptr) {
        return nullptr;
    }
    return static_cast<SpriteAnimation::SASprite*>(renderNode_);
}

ParticleBuilder::ParticleBuilderNode* AnimationBuilderNode::particle() const {
    if (!isKind(kParticle) || renderNode_ == nullptr) {
        return nullptr;
    }
    return static_cast<ParticleBuilder::ParticleBuilderNode*>(renderNode_);
}

GL2::ParticleAttractor* AnimationBuilderNode::attractor() const {
    if (!isKind(kAttractor) || renderNode_ == nullptr) {
        return nullptr;
    }
    return static_cast<GL2::ParticleAttractor*>(renderNode_);
}

void AnimationBuilderNode::setSpriteAnimeSpeed(float speed, bool recursive) {
    if (SpriteAnimation::SASprite* sprite = spriteAnime()) {
        sprite->setSpeed(speed);
    }
    if (recursive && children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            child->setSpriteAnimeSpeed(speed, true);
        }
    }
}

void AnimationBuilderNode::setParticleSpeed(float ratio, bool recursive) {
    // Unlike particle(), this tests the real type of the render node, so it works without the kind
    // bit, and a null render node simply gives null.
    if (auto* particle = dynamic_cast<ParticleBuilder::ParticleBuilderNode*>(renderNode_)) {
        particle->setUpdateRatio(ratio);
    }
    if (recursive && children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            child->setParticleSpeed(ratio, true);
        }
    }
}

bool AnimationBuilderNode::isStopSpriteAnime(bool recursive) {
    // The first sprite still playing ends the search. A node without a sprite animation counts as
    // stopped.
    if (const SpriteAnimation::SASprite* sprite = spriteAnime(); sprite && sprite->isPlaying()) {
        return false;
    }
    if (recursive && children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            if (!child->isStopSpriteAnime(true)) {
                return false;
            }
        }
    }
    return true;
}

bool AnimationBuilderNode::isEqualScale() const {
    for (const AnimationBuilderNode* node = this; node != nullptr; node = node->getVisualParent()) {
        // The flags are worked out only on demand, so they must be resolved before they are read.
        // One unsteady axis on any visual ancestor makes the result false.
        node->_resolveScaleFlat();
        if (!node->scaleXFlat_ || !node->scaleYFlat_) {
            return false;
        }
    }
    return true;
}

void AnimationBuilderNode::pushDrawRectArray() {
    if (renderNode_ == nullptr) {
        return;
    }
    const stage::Size size = renderNode_->getSize();
    const stage::Rect local{0.f, 0.f, size.width, size.height};
    const stage::Rect world = renderNode_->engineNode.nodeToWorldTransform().apply(local);
    const float height = GL2::_getDesignResolutionHeight();
    // The engine's y axis points up and the list's points down, so the top edge is flipped. With a
    // design height of 960, a box at y 100 that is 50 high gets y = 960 - 100 - 50 = 810. Entries
    // pile up until clearDrawRectArray is called.
    drawRectArray().push_back(TRect<float>{world.origin.x,
                                           height - world.origin.y - world.size.height,
                                           world.size.width, world.size.height});
}

void AnimationBuilderNode::clearDrawRectArray() {
    drawRectArray().clear();
}

const std::vector<TRect<float>>& AnimationBuilderNode::getDrawRectArray() {
    return drawRectArray();
}

// ---- Players -----------------------------------------------------------------------------

void AnimationBuilderNode::resetPlayerTree(AnimationBuilderNodeRoot& root) {
    if (player_ != nullptr) {
        root.removePlayer(this);
    }
    if (children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            child->resetPlayerTree(root);
        }
    }
}

// Unlike resetPlayerTree, this also calls removePlayer for nodes that have a controller but no
// player, and clears the visual caches of nodes hung elsewhere.
void AnimationBuilderNode::_removePlayerTree(AnimationBuilderNodeRoot& root) {
    if (visualParentDiffers_) {
        clearFindVisualNodeCache();
    }
    if (controller_ != nullptr || player_ != nullptr) {
        root.removePlayer(this);
    }
    if (children_ != nullptr) {
        for (AnimationBuilderNode* child : *children_) {
            child->_removePlayerTree(root);
        }
    }
}

// ---- User parameters ---------------------------------------------------------------------

void AnimationBuilderNode::setUserParameter(const char* name, const char* value) {
    // The subscript inserts a null pointer on first use. Because the variable is a reference into
    // the map, the assignment below stores the new object there.
    UserParameter*& parameter = userParameterMap()[this];
    if (parameter == nullptr) {
        parameter = new UserParameter();
    }
    hasUserParameters_ = true;
    parameter->set(name, value);
}

bool AnimationBuilderNode::replaceUserParameter(std::string& text) {
    if (hasUserParameters_) {
        const auto it = userParameterMap().find(this);
        // The text is edited in place, so what this node substitutes stays when the call goes on
        // to the parent. The nearest node that defines a parameter therefore wins.
        if (it != userParameterMap().end() && it->second->replaceUserParameter(text)) {
            return true;
        }
    }
    return parent_ != nullptr ? parent_->replaceUserParameter(text) : false;
}

UserParameter& AnimationBuilderNode::getUserParameterMap() {
    if (hasUserParameters_) {
        const auto it = userParameterMap().find(this);
        if (it != userParameterMap().end()) {
            return *it->second;
        }
    }
    static UserParameter empty;
    return empty;
}

// ---- Tracks ------------------------------------------------------------------------------

void AnimationBuilderNode::setTracks(TrackList tracks) {
    // The flags of the last frame belong to the tracks being replaced.
    _resolveScaleFlat();
    // The old tracks must still be in place when the pending scale flags are resolved, so the move
    // comes last.
    tracks_ = std::move(tracks);
}

void AnimationBuilderNode::_clearUpDate() {
    // Swapping with an empty list also releases the memory block, which clear() would keep.
    TrackList().swap(tracks_);
}

void AnimationBuilderNode::_deleteChildren() {
    if (children_ == nullptr) {
        return;
    }
    ChildList children;
    children.swap(*children_);
    for (AnimationBuilderNode* child : children) {
        // With a null parent, the child's destructor skips removeChildren and does not reach back
        // into this node.
        child->parent_ = nullptr;
        delete child;
    }
}

void AnimationBuilderNode::bindData(AnimationBuilderNode* target, int channel) {
    if (target == nullptr || channel < 0 || channel >= kBindableChannels) {
        return;
    }
    dataTarget_ = target;
    // Each channel sets one bit: channels 0 and 3 give a mask of 1 + 8 = 9. There is a single
    // target per node, so the latest one serves all the channels bound so far, and no bit is
    // cleared here.
    dataBindMask_ = static_cast<uint16_t>(dataBindMask_ | (1u << channel));
}

}  // namespace AnimationBuilder
