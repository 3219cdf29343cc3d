// The node factory: one node object of a project file into an animation node with its render
// node, tracks and properties, and the subtree under it.

#include <json/reader.h>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/controller.h"
#include "animation/detail/node_kinds.h"
#include "animation/environment.h"
#include "animation/json_reader.h"
#include "animation/key_data.h"
#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/node.h"
#include "render/node.h"
#include "render/node_base.h"

namespace AnimationBuilder {
namespace {

using detail::isNonEmpty;

// "bind": JSON with "$" for double quotes; its "source" names a node and a track.
void applyBinding(AnimationBuilderNode& node, const char* bind) {
    // A value such as {$source$:{$node$:$a$,$prop$:$x$}} becomes ordinary JSON here, so the
    // project file needs no escaped quotes inside the string.
    std::string text = bind;
    for (char& c : text) {
        if (c == '$') {
            c = '"';
        }
    }
    Json::Value json;
    Json::Reader reader;
    // Text that does not parse leaves the node unbound without any report; the rest of its
    // properties are still applied.
    if (!reader.parse(text, json, false)) {
        return;
    }
    const Json::Value& source = getObject(json, "source");
    const int channel = AnimationBuilderNode::channelOfTrackName(getString(source, "prop", ""));
    AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot();
    if (channel < 0 || root == nullptr) {
        return;
    }
    // The source has to exist in the tree already. While a project loads, nodes are built depth
    // first in file order, so a source that comes later in the file is not found and no binding is
    // made.
    if (AnimationBuilderNode* from = root->find(getString(source, "node", ""))) {
        from->bindData(&node, channel);
    }
}

// A node without a render node still gets its scissor and binding; just the z-order entries need
// one.
void applyProperty(AnimationBuilderNode& node, const Json::Value& property) {
    GL2::NodeBase* render = node.getRenderNode();
    if (property.isMember("scissor")) {
        if (AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot()) {
            // The rectangle goes to the root and not to this node, so when several nodes name a
            // scissor the last one applied wins.
            root->setScissor(fromEngineRect(getRect(property, "scissor", stage::Rect())));
        }
    }
    // A present but false value does not switch automatic ordering off; it still writes the mask
    // shift.
    if (render != nullptr && property.isMember("isAutoSetZOrder")) {
        if (getBool(property, "isAutoSetZOrder")) {
            render->engineNode.setAutoZOrder(true);
        }
        render->engineNode.setZOrderMaskShift(
            static_cast<unsigned>(getInt(property, "zOrderMaskShift", 0)));
    }
    if (render != nullptr && property.isMember("zorder")) {
        // The fraction is cut toward zero, so 2.9 gives 2.
        render->setZOrder(static_cast<int>(getFloat(property, "zorder")));
    }
    if (property.isMember("bind")) {
        applyBinding(node, getString(property, "bind"));
    }
}

// Moves the node vertically for a device screen taller or shorter than the design screen.
void snapToScreen(AnimationBuilderNode& node, const Json::Value* projectJson, const char* snap) {
    GL2::NodeBase* render = node.getRenderNode();
    if (render == nullptr || projectJson == nullptr) {
        return;
    }
    const stage::Size design = getSize_wh(*projectJson, "screenSize");
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(design.width > 0.f && design.height > 0.f)) {
        return;
    }
    // With a design height of 960 on a screen of 1136 the shift is 176: "bottom" moves the node by
    // 176, "center" by 88, and another word leaves it where it is.
    const float shift = getScreenSize().height - design.height;
    stage::Point p = render->engineNode.position();
    if (std::strcmp(snap, "bottom") == 0) {
        p.y += shift;
    } else if (std::strcmp(snap, "center") == 0) {
        p.y += shift * 0.5f;
    }
    render->engineNode.setPosition(p);
}

}  // namespace

// Fills this node from its JSON object, but not its children, which setAnimeData and createNode
// add afterwards. A non-null quietSource suppresses the action_create notification. The JSON must
// outlive the node, which keeps json_ and its name as pointers into it.
bool AnimationBuilderNode::_createData(AnimationBuilderNode* parent, const Json::Value* projectJson,
                                       const Json::Value* nodeJson,
                                       AnimationBuilderNode* quietSource) {
    // Static because json and the track lookup below hold references to it when there is no real
    // value.
    static const Json::Value kNull;
    const Json::Value& json = nodeJson != nullptr ? *nodeJson : kNull;
    json_ = nodeJson;
    // Only a name this node owns is freed. The new one belongs to the JSON, and nameBorrowed_
    // keeps a later call from deleting it.
    if (!nameBorrowed_) {
        delete[] name_;
    }
    name_ = getString(json, "name", "");
    nameBorrowed_ = true;

    const Json::Value& attrs = getObject(json, "attrs");
    const char* type = getString(json, "type", "");
    // A render node handed over at construction is kept. An unknown type creates none, yet the
    // node still joins the tree and can hold children.
    if (renderNode_ == nullptr) {
        if (const detail::NodeKind* kind = detail::findNodeKind(type)) {
            const detail::KindContext context{*this, parent, projectJson, json, attrs};
            if (GL2::NodeBase* created = kind->create(context)) {
                setOwnedRenderNode(created);
            }
        }
    }
    // Joined before the properties are applied, because scissor and bind ask the node for its
    // root.
    if (parent != nullptr) {
        parent->addChildren(this);
    }
    if (renderNode_ != nullptr) {
        renderNode_->engineNode.setUserData(this);
    }
    const Json::Value& property = getObject(attrs, "property");
    if (isNonEmpty(attrs) && isNonEmpty(property)) {
        applyProperty(*this, property);
    }
    // Nodes that stop here get no transform or tracks and raise no action_create.
    if (renderNode_ == nullptr || !isNonEmpty(attrs)) {
        return true;
    }

    stage::Node& engine = renderNode_->engineNode;
    engine.setPosition(getPoint(attrs, "frame"));
    float rotation[3] = {0.f, 0.f, 0.f};
    getFloatArray(attrs, "rotation", rotation, 3);
    // Of the three angles only the third is used, with its sign turned: 30 in the file becomes -30
    // in the engine.
    engine.setRotation(-rotation[2]);
    const stage::Point scale = getPoint(attrs, "scale");
    renderNode_->setScale(TPoint<float>{scale.x, scale.y});
    if (!isKind(kText)) {
        renderNode_->setRGB(getColor(attrs, "color", GL2::Color{1.f, 1.f, 1.f}));
    }
    // An object that leaves out "alpha" or "visible" ends up with alpha 0 or hidden, so the file
    // has to state both.
    engine.setAlpha(getFloat(attrs, "alpha", 0.f));
    engine.setVisible(getBool(attrs, "visible", false));
    if (AnimationBuilderManager::getIsEnableFiltering() && attrs.isMember("filtering")) {
        engine.setAntiAlias(getBool(attrs, "filtering"));
    }

    const Json::Value& anime = getObject(attrs, "anime");
    const bool needsFrameChannel = isKind(kParticle) || isKind(kAttractor);
    if (isNonEmpty(anime) || needsFrameChannel) {
        TrackList tracks;
        for (const CurveInfo& info : g_CurveInfo) {
            const Json::Value& track = anime.isObject() ? anime[info.name] : kNull;
            if (track.isArray()) {
                tracks.push_back({AnimationBuilderKeyArray(), info.channel});
                tracks.back().keys.setKeyArray(track);
            }
        }
        // Particle and attractor nodes get this channel with an empty key array even when the file
        // animates nothing.
        if (needsFrameChannel) {
            tracks.push_back({AnimationBuilderKeyArray(), 11});
        }
        // Exactly as large as needed: every frame reads the whole block.
        tracks.shrink_to_fit();
        setTracks(std::move(tracks));
    }
    if (attrs.isMember("anchor")) {
        const stage::Point anchor = getPoint(attrs, "anchor");
        renderNode_->setAnchorPoint(TPoint<float>{anchor.x, anchor.y});
    }
    // Raised when transform, tracks and anchor are set, but before the children exist and before
    // snapToScreen moves the node.
    if (quietSource == nullptr && controller_ != nullptr) {
        controller_->action_create(this);
    }
    if (isNonEmpty(property) && property.isMember("snapToScreen")) {
        snapToScreen(*this, projectJson, getString(property, "snapToScreen"));
    }
    return true;
}

// Builds the node and its subtree at project load, raising action_create for a parent before its
// children.
void AnimationBuilderNode::setAnimeData(AnimationBuilderNode* parent,
                                        const Json::Value* projectJson,
                                        const Json::Value* nodeJson) {
    _createData(parent, projectJson, nodeJson, nullptr);
    if (nodeJson == nullptr) {
        return;
    }
    for (const Json::Value& child : getArray(*nodeJson, "children")) {
        if (getBool(child, "isCreate", true)) {
            auto* node = new AnimationBuilderNode(controller_, nullptr);
            node->setAnimeData(this, projectJson, &child);
        } else {
            // The child is not built now, but its whole subtree's resources are warmed for a later
            // createNode.
            cacheJsonTree(projectJson, &child);
        }
    }
}

// Builds a subtree on demand. Passing this as quietSource keeps action_create silent, and
// "isCreate" is not looked at, so children that loading would leave out are built too.
void AnimationBuilderNode::createNode(const Json::Value* projectJson, AnimationBuilderNode* parent,
                                      const Json::Value* nodeJson) {
    _createData(parent, projectJson, nodeJson, this);
    if (nodeJson == nullptr) {
        return;
    }
    for (const Json::Value& child : getArray(*nodeJson, "children")) {
        auto* node = new AnimationBuilderNode(controller_, nullptr);
        node->createNode(projectJson, this, &child);
    }
}

// Builds a second node from JSON, so changes made to the original at run time are not carried
// over. The copy joins the original's own parent_, whatever parent the caller names.
AnimationBuilderNode* AnimationBuilderNode::duplicateNode(const Json::Value* projectJson,
                                                          AnimationBuilderNode* /*parent*/,
                                                          const Json::Value* nodeJson) {
    const Json::Value* source = nodeJson != nullptr ? nodeJson : json_;
    if (source == nullptr) {
        return nullptr;
    }
    auto* node = new AnimationBuilderNode(controller_, nullptr);
    node->createNode(projectJson, parent_, source);
    return node;
}

}  // namespace AnimationBuilder
