/*
 * Maps the "type" string of a node object to the functions that create its render node and warm
 * its resources, and reads a few attributes in a common form. The factory and the cache warming
 * both go through findNodeKind, so a kind added to the table is known to both.
 */
#include <string_view>
#include <unordered_map>

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"

namespace AnimationBuilder::detail {
namespace {

// In the order the project format lists the kinds.
constexpr NodeKind kNodeKinds[] = {
    {"sprite", createSpriteAnimeKind, warmSpriteAnimeKind},
    {"collision", createCollisionKind, nullptr},
    {"mask", createMaskKind, nullptr},
    {"light", createLightKind, nullptr},
    {"textEdit", createTextEditKind, nullptr},
    {"image", createImageKind, nullptr},
    {"tiled", createTiledKind, nullptr},
    {"null", createNullKind, nullptr},
    {"attractor", createAttractorKind, nullptr},
    {"text", createTextKind, nullptr},
    {"window", createWindowKind, nullptr},
    {"particle", createParticleKind, warmParticleKind},
};

}  // namespace

// The map is built on the first call; its keys and values point into the constant table, so
// results stay valid. Matching is exact, and null or unknown types give null.
const NodeKind* findNodeKind(const char* type) {
    static const std::unordered_map<std::string_view, const NodeKind*> byType = [] {
        std::unordered_map<std::string_view, const NodeKind*> map;
        for (const NodeKind& kind : kNodeKinds) {
            map.emplace(kind.type, &kind);
        }
        return map;
    }();
    if (type == nullptr) {
        return nullptr;
    }
    const auto it = byType.find(type);
    return it != byType.end() ? it->second : nullptr;
}

// The size is the second pair: [10, 20, 100, 50] gives 100 by 50.
stage::Size frameSize(const Json::Value& attrs) {
    float frame[4] = {0.f, 0.f, 0.f, 0.f};
    getFloatArray(attrs, "frame", frame, 4);
    return stage::Size(frame[2], frame[3]);
}

GL2::BlendMode blendModeOf(const Json::Value& attrs) {
    return std::string_view(getString(attrs, "blend", "")) == "add" ? GL2::BlendMode::Add
                                                                    : GL2::BlendMode::Alpha;
}

}  // namespace AnimationBuilder::detail
