// Animation sub-commands for sprite-animation nodes; nodes of other kinds are skipped.

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "sprite_animation/sa_sprite.h"

namespace bridge::detail {

using AnimationBuilder::SpriteAnimation::SASprite;

namespace {

// The target's sprite-animation render node, or null for a node of another kind.
SASprite* targetSprite(const Param& p) {
    AnimationBuilderNode* node = getTargetNode(*p.params, *p.currentLayer, p.baseNode);
    // The kind is tested before spriteAnime() is asked for, so callers have a single null test
    // that covers both an unresolved target and a node of another kind.
    return node != nullptr && node->isKind(AnimationBuilderNode::kSpriteAnime) ? node->spriteAnime()
                                                                               : nullptr;
}

}  // namespace

// A step without "file" does nothing, even when it carries an "action"; setSpriteAction is the way
// to change the action alone.
void setSpriteAnime(const Param& p) {
    SASprite* sprite = targetSprite(p);
    const char* file = memberString(*p.params, "file");
    if (sprite == nullptr || file == nullptr) {
        return;
    }
    sprite->setSpriteAnimeFile(file);
    // The action is applied after the file, so it acts on the animation just set.
    if (const char* action = memberString(*p.params, "action")) {
        sprite->setAction(action);
    }
}

void setSpriteAction(const Param& p) {
    SASprite* sprite = targetSprite(p);
    const char* action = memberString(*p.params, "action");
    if (sprite != nullptr && action != nullptr) {
        sprite->setAction(action);
    }
}

void suspendSpriteAnime(const Param& p) {
    // Going through processSetter lets one step reach many nodes, by "node": "*" or "descendant";
    // the two setters above act on a single target.
    processSetter(*p.params, *p.currentLayer, CallABNodeMethod<SASprite>{&SASprite::suspend},
                  p.baseNode);
}

void resumeSpriteAnime(const Param& p) {
    processSetter(*p.params, *p.currentLayer, CallABNodeMethod<SASprite>{&SASprite::resume},
                  p.baseNode);
}

}  // namespace bridge::detail
