#include "world/detail/runtime_links.h"

#include "animation/file_cache.h"

namespace world::detail {

void setManagerDefaults() {}

void updateManagerFrame(float) {}

void destroyManager() {}

bool isTouchEventEnabled() {
    return false;
}

void beginHitOrderPass() {}

bool readProjectFile(const std::string&, std::string&) {
    return false;
}

void buildLayer(const std::string&, const std::string&, MoxController&, stage::Node&,
                const std::string&) {}

}  // namespace world::detail
