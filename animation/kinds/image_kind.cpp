// "image": an image sprite. A normal map that loads makes it lit (GL2::SpriteNormal); tracks
// that animate the UV rectangle make it a tiling sprite; otherwise a plain one.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "engine/sprite.h"
#include "render/sprite_base.h"
#include "render/sprite_normal.h"
#include "render/sprite_tiling_base.h"
#include "render/texture_cache.h"

namespace AnimationBuilder::detail {
namespace {

bool animatesUvs(const Json::Value& attrs) {
    const Json::Value& anime = getObject(attrs, "anime");
    if (!isNonEmpty(anime) || !anime.isObject()) {
        return false;
    }
    for (const char* track : {"image_uvs_0", "image_uvs_1", "image_uvs_2", "image_uvs_3"}) {
        if (anime.isMember(track)) {
            return true;
        }
    }
    return false;
}

GL2::SpriteNode* createSprite(const Json::Value& attrs, const Json::Value& image) {
    const Json::Value& normal = image.isObject() ? image["normal"] : Json::Value::nullSingleton();
    if (normal.isString() && GL2::TextureCache::getTexture(normal.asCString(), false) != nullptr) {
        auto* sprite = new GL2::SpriteNormal();
        sprite->setNormalMap(normal.asCString());
        return sprite;
    }
    if (animatesUvs(attrs)) {
        auto* sprite = new GL2::SpriteTilingBase<stage::Sprite>();
        sprite->setTilingTexture();
        return sprite;
    }
    return new GL2::SpriteBase<stage::Sprite>();
}

}  // namespace

GL2::NodeBase* createImageKind(const KindContext& context) {
    context.node.setKind(AnimationBuilderNode::kImage);
    const Json::Value& image = getObject(context.attrs, "image");
    GL2::SpriteNode* sprite = createSprite(context.attrs, image);
    const stage::Size size = frameSize(context.attrs);
    if (image.isObject()) {
        const ImageRegion region = imageRegion(image, context.nodeJson, context.projectJson);
        // A missing image leaves the sprite without texture; the node is built all the same.
        sprite->setImage(getString(image, "url", ""), size, region.uv, region.rotated);
    } else {
        sprite->setSize(size);
    }
    sprite->setBlendMode(blendModeOf(context.attrs));
    return sprite;
}

}  // namespace AnimationBuilder::detail
