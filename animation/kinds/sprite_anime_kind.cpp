// "sprite": a sprite animation played from a sprite-animation file ("sprite" object: "file",
// "action", "frame" the timeline frame it starts at; "blend" beside it in "attrs").

#include "animation/detail/node_cache.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "sprite_animation/sa_sprite.h"

namespace AnimationBuilder::detail {
namespace {

using SpriteAnimation::SASprite;

// "sprite" "file" without one leading "/", or null when absent.
const char* spriteFile(const Json::Value& attrs) {
    const Json::Value& sprite = getObject(attrs, "sprite");
    if (!sprite.isObject() || !sprite.isMember("file")) {
        return nullptr;
    }
    const char* file = getString(sprite, "file", "");
    return file[0] == '/' ? file + 1 : file;
}

}  // namespace

GL2::NodeBase* createSpriteAnimeKind(const KindContext& context) {
    context.node.setKind(AnimationBuilderNode::kSpriteAnime);
    auto* sprite = new SASprite();
    const Json::Value& attrs = getObject(context.attrs, "sprite");
    sprite->setSpriteAnimeFile(getString(attrs, "file", ""));
    sprite->setAction(getString(attrs, "action", ""));
    sprite->setBlendMode(blendModeOf(context.attrs));
    // Hidden until the timeline reaches the start frame (the frame channel shows it).
    sprite->engineNode.setVisible(false);
    context.node.setStartFrame(getFloat(attrs, "frame", 0.f));
    sprite->start();
    return sprite;
}

void warmSpriteAnimeKind(const Json::Value* projectJson, const Json::Value& /*nodeJson*/,
                         const Json::Value& attrs) {
    const char* file = spriteFile(attrs);
    if (file == nullptr || file[0] == '\0') {
        return;
    }
    // One reference per later release: a file this project holds already is not taken again
    // (the project gives back one reference per recorded file).
    const int cached = SASprite::getCachedIndex(file);
    if (cached >= 0 && cachedSpriteAnimeFiles(projectJson).count(cached) != 0) {
        return;
    }
    AnimationBuilderNode::cacheSpriteAnimeJson(projectJson, file,
                                               SASprite::cacheSpriteAnimeFile(file, true, true));
}

}  // namespace AnimationBuilder::detail
