// "particle": a particle effect built from a particle file ("particle" object: "file", "frame"
// the timeline frame it starts at, "attractor" the name of an attractor node of the layer).
//
// The builder node starts stopped; the frame channel plays it from the start frame on. Its
// disappearance is raised as the action "action_particle_disappear" to the layer's controller.

#include <cstring>

#include "animation/action_data.h"
#include "animation/action_parameter.h"
#include "animation/controller.h"
#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "particles/particle_attractor.h"
#include "particles/particle_builder.h"
#include "render/texture_cache.h"
#include "sprite_animation/path.h"
#include "sprite_animation/sa_sprite.h"
#include "sprite_animation/uv_cache_loader.h"

namespace AnimationBuilder::detail {
namespace {

using ParticleBuilder::ParticleBuilderManager;
using ParticleBuilder::ParticleBuilderNode;

ActionData& disappearAction() {
    static ActionData data("action_particle_disappear");
    return data;
}

void raiseDisappear(AnimationBuilderNode& node) {
    AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot();
    if (root == nullptr || node.getController() == nullptr) {
        return;
    }
    ActionData& data = disappearAction();
    ActionParameter parameter(root, &node, &data, nullptr, data.getActionName(), nullptr, true);
    node.getController()->action_custom(parameter);
}

GL2::ParticleAttractor* findAttractor(AnimationBuilderNode& node, const std::string& name) {
    AnimationBuilderNodeRoot* root = node.getAnimationBuilderNodeRoot();
    if (root == nullptr || name.empty()) {
        return nullptr;
    }
    AnimationBuilderNode* found = root->findNodeUsingCache(name.c_str(), nullptr);
    return found != nullptr ? dynamic_cast<GL2::ParticleAttractor*>(found->getRenderNode())
                            : nullptr;
}

// Loads an atlas description for keeping, for the project.
void keepAtlas(const char* image, const Json::Value& projectJson, const Json::Value& owner) {
    if (image == nullptr || image[0] == '\0') {
        return;
    }
    SpriteAnimation::Path<256> path(image + 1);
    path.replaceExtension("json");
    SpriteAnimation::UVCacheLoader::loadPackerJson(path.c_str(), projectJson, owner, true);
}

// Preloads what one node of a particle file needs: the sprite-animation files of sprite
// particles and the atlases of its textures and streak image, for the project.
void warmParticleNode(const Json::Value& node, const Json::Value& projectJson) {
    if (std::strcmp(getString(node, "type", ""), "emitter") != 0) {
        for (const Json::Value& child : getArray(node, "children")) {
            warmParticleNode(child, projectJson);
        }
        return;
    }
    const Json::Value& attrs = getObject(node, "attrs");
    if (std::strcmp(getString(attrs, "attach_node", ""), "sprite") == 0) {
        const Json::Value& sprite = getObject(attrs, "sprite");
        if (sprite.isMember("file")) {
            const char* file = getString(sprite, "file", "");
            file = file[0] == '/' ? file + 1 : file;
            // The project gives back one reference per recorded file when it goes, so the
            // preload takes one of its own: another project's release cannot free a file this
            // project's nodes still play.
            AnimationBuilderNode::cacheSpriteAnimeJson(
                &projectJson, file,
                SpriteAnimation::SASprite::cacheSpriteAnimeFile(file, true, true));
        }
    } else {
        const char* type = getString(attrs, "texture_type", "");
        if (std::strcmp(type, "constant") == 0) {
            keepAtlas(getString(getObject(attrs, "texture_constant"), "image", ""), projectJson,
                      node);
        } else if (std::strcmp(type, "randPick") == 0) {
            for (const Json::Value& t : getArray(attrs, "texture_randPick")) {
                keepAtlas(getString(t, "image", ""), projectJson, node);
            }
        } else if (std::strcmp(type, "keyframes") == 0) {
            for (const Json::Value& k : getArray(attrs, "texture_keyframes")) {
                keepAtlas(getString(getObject(k, "value"), "image", ""), projectJson, node);
            }
        }
    }
    if (getBool(attrs, "motion_streak_enabled", false)) {
        const Json::Value& image = getObject(attrs, "ms_image");
        const char* url = getString(image, "url", "");
        if (url[0] != '\0' && image.isMember("packerid") &&
            GL2::TextureCache::getTexture(url, false) != nullptr) {
            keepAtlas(url, projectJson, node);
        }
    }
}

}  // namespace

GL2::NodeBase* createParticleKind(const KindContext& context) {
    const Json::Value& particle = getObject(context.attrs, "particle");
    if (!isNonEmpty(context.attrs) || !particle.isObject()) {
        return nullptr;
    }
    const char* file = getString(particle, "file", "");
    if (file[0] == '\0' || context.projectJson == nullptr) {
        return nullptr;
    }
    ParticleBuilderNode* builder =
        ParticleBuilderManager::CreateParticleFromJsonFile(file, *context.projectJson, false);
    if (builder == nullptr) {
        return nullptr;
    }
    context.node.setKind(AnimationBuilderNode::kParticle);
    context.node.setStartFrame(getFloat(particle, "frame", 0.f));
    AnimationBuilderNode* owner = &context.node;
    builder->setHooks({[owner] { raiseDisappear(*owner); },
                       [owner](const std::string& name) { return findAttractor(*owner, name); }});
    const char* attractor = getString(particle, "attractor", "");
    if (attractor[0] != '\0') {
        builder->setAttractorName(attractor);
    }
    return builder;
}

void warmParticleKind(const Json::Value* projectJson, const Json::Value& /*nodeJson*/,
                      const Json::Value& attrs) {
    const char* file = getString(getObject(attrs, "particle"), "file", "");
    if (file[0] == '\0') {
        return;
    }
    const Json::Value* particleJson = AnimationBuilderNode::cacheParticleFile(projectJson, file);
    if (particleJson == nullptr || projectJson == nullptr) {
        return;
    }
    // As the builder reads the file: the nodes of a non-empty "tree", else the top-level
    // object as the one node.
    const Json::Value& tree = getArray(*particleJson, "tree");
    if (tree.empty()) {
        warmParticleNode(*particleJson, *projectJson);
        return;
    }
    for (const Json::Value& element : tree) {
        warmParticleNode(element, *projectJson);
    }
}

}  // namespace AnimationBuilder::detail
