#pragma once
// What the node factory's caches hold for a project (for tests and diagnostics).

#include <json/value.h>

#include <map>
#include <set>
#include <string>

namespace AnimationBuilder::detail {

// Sprite-animation file ids and names recorded under the project (empty when none).
std::map<int, std::string> cachedSpriteAnimeFiles(const Json::Value* projectJson);
// Particle file names recorded under the project (empty when none).
std::set<std::string> cachedParticleFiles(const Json::Value* projectJson);

}  // namespace AnimationBuilder::detail
