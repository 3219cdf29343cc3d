#pragma once
// The node factory's kinds: a table from a node object's "type" to the small function that
// creates its render node and sets the kind flags of the animation node, and to the function
// that warms the caches a node of that kind needs. Each kind lives in its own file under
// animation/kinds/; adding a kind is one row in node_kinds.cpp and one file.
//
// A creator runs before the node joins its parent and before the common attributes are read
// (position, rotation, scale, colour, alpha, visibility, tracks, anchor: node_factory.cpp).
// It returns the render node (owned by the animation node from then on) or null for a node
// without one. A kind whose render node is not built by this runtime returns the plain
// container its project format falls back to, or null; it sets no kind flag then, so that no
// code treats the node as having that kind of render node.
//
// GL thread only.

#include <json/value.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/tmx_map_info.h"
#include "render/color.h"

namespace GL2 {
class NodeBase;
}

namespace AnimationBuilder {

class AnimationBuilderNode;

namespace detail {

// What a kind's functions are given.
struct KindContext {
    AnimationBuilderNode& node;      // the node being built (its JSON already recorded)
    AnimationBuilderNode* parent;    // its logical parent to be, or null
    const Json::Value* projectJson;  // the layer's project (may be null)
    const Json::Value& nodeJson;     // the node object
    const Json::Value& attrs;        // its "attrs" (a null value when missing)
};

using KindCreator = GL2::NodeBase* (*)(const KindContext& context);
// Warms the caches one node object of the kind needs (its "attrs" is non-empty).
using KindWarmer = void (*)(const Json::Value* projectJson, const Json::Value& nodeJson,
                            const Json::Value& attrs);

struct NodeKind {
    const char* type;    // the "type" value
    KindCreator create;  // never null
    KindWarmer warm;     // null when the kind caches nothing
};

// The kind for a "type" value; null for a missing or unknown type (no render node).
const NodeKind* findNodeKind(const char* type);

// ---- Helpers shared by the kinds ----------------------------------------------------------

inline bool isNonEmpty(const Json::Value& value) {
    return !value.isNull() && !value.empty();
}
// Width and height of "frame" [x, y, width, height] (0 when missing).
stage::Size frameSize(const Json::Value& attrs);
// "blend": "add" is additive, anything else normal.
GL2::BlendMode blendModeOf(const Json::Value& attrs);

// The region of a texture an "image" object names, as UV fractions, and whether its atlas
// stores it rotated. With a "packerid" the region comes from the texture atlas beside the
// image (its "url" without the leading character, extension "json"), cached for the project
// and the owner object; without an atlas or without that entry the region is empty. Without a
// packer id it is "uvs" (default the whole texture), not rotated.
struct ImageRegion {
    stage::Rect uv;
    bool rotated = false;
};
ImageRegion imageRegion(const Json::Value& image, const Json::Value& ownerJson,
                        const Json::Value* projectJson);
// Loads the atlas of an "image" object with a "packerid" for the project and owner, with its
// texture, so that nodes built later find it (cache warming; nothing without a packer id).
void warmImageAtlas(const Json::Value& image, const Json::Value& ownerJson,
                    const Json::Value* projectJson);

// ---- The kinds, in the order of the table -------------------------------------------------

GL2::NodeBase* createSpriteAnimeKind(const KindContext& context);
GL2::NodeBase* createCollisionKind(const KindContext& context);
GL2::NodeBase* createMaskKind(const KindContext& context);
GL2::NodeBase* createLightKind(const KindContext& context);
GL2::NodeBase* createTextEditKind(const KindContext& context);
GL2::NodeBase* createImageKind(const KindContext& context);
GL2::NodeBase* createTiledKind(const KindContext& context);
GL2::NodeBase* createNullKind(const KindContext& context);
GL2::NodeBase* createAttractorKind(const KindContext& context);
GL2::NodeBase* createTextKind(const KindContext& context);
GL2::NodeBase* createWindowKind(const KindContext& context);
GL2::NodeBase* createParticleKind(const KindContext& context);
void warmParticleKind(const Json::Value* projectJson, const Json::Value& nodeJson,
                      const Json::Value& attrs);
void warmSpriteAnimeKind(const Json::Value* projectJson, const Json::Value& nodeJson,
                         const Json::Value& attrs);

// The tiled map shared by "tiled" and "null" with a map file: null without a "file".
GL2::NodeBase* createTiledMap(const KindContext& context, const Json::Value& tmxJson);
// The tileset texture resolver of tiled maps (GL2::TilesetTextureResolver with the project).
// A tileset image with a texture atlas beside it (same path, extension "json"): the atlas is
// loaded for the project under a new kept JSON value, its regions (named by the tile id, or
// the tile's image name) become the tiles' frame and source rectangles, and its texture is
// returned (null when the atlas does not load). Without an atlas: the image itself from the
// texture cache (one log line). Without a tileset image: every tile's own image (retained for
// the map's record), its rectangles set to the image's size; null is returned.
stage::Texture* resolveTilesetTexture(const Json::Value* projectJson, const std::string& imagePath,
                                      std::map<uint32_t, stage::tmx::TileImage>& tileImages,
                                      std::vector<std::unique_ptr<Json::Value>>& keptJson);

}  // namespace detail
}  // namespace AnimationBuilder
