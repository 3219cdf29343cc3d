#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"

namespace AnimationBuilder::detail {

ImageRegion imageRegion(const Json::Value& image, const Json::Value& /*ownerJson*/) {
    ImageRegion region;
    const char* packerId = getString(image, "packerid", "");
    if (packerId[0] != '\0') {
        // Regions of a texture atlas: no atlas reader is part of this runtime, so the atlas
        // counts as missing and the region stays empty.
        return region;
    }
    region.uv = getRect(image, "uvs", stage::Rect(0.f, 0.f, 1.f, 1.f));
    return region;
}

}  // namespace AnimationBuilder::detail
