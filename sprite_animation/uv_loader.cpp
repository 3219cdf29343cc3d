/*
 * Reads a packer document into a map of regions and serves them as pixel rectangles or as
 * fractions of the atlas. loaded() fills the map, the atlas size and the image path and, on
 * request, takes a texture reference that the destructor gives back. The lookups depend on that
 * state, so before loading they find no region.
 */
#include "sprite_animation/uv_loader.h"

#include <cmath>
#include <string>

#include "animation/json_reader.h"
#include "engine/texture.h"
#include "render/texture_cache.h"
#include "sprite_animation/path.h"

namespace AnimationBuilder::SpriteAnimation {

namespace {

// A {x, y, w, h} member; anything else reads as (0, 0, 0, 0).
TRect<float> readRect(const Json::Value& region, const char* name) {
    return fromEngineRect(getRect_xywh(region, name, stage::Rect()));
}

}  // namespace

UVLoader::UVLoader(bool loadTexture) : loadTexture_(loadTexture) {}

UVLoader::~UVLoader() {
    GL2::TextureCache::releaseTexture(texture_);
}

bool UVLoader::loaded(const Json::Value& document, const char* path) {
    Path<256> png(path);
    png.replaceExtension("png");
    // Only a path that now ends in .png is taken. While imagePath_ is empty, neither this method
    // nor getUVRect asks the texture cache for an image.
    if (const std::string candidate = png.c_str(); candidate.ends_with(".png")) {
        imagePath_ = candidate;
    }
    if (loadTexture_ && !imagePath_.empty() && texture_ == nullptr) {
        texture_ = GL2::TextureCache::getTexture(imagePath_.c_str(), true);
    }
    const stage::Size size = getSize_wh(getObject(document, "meta"), "size");
    atlasSize_ = TPoint<float>{size.width, size.height};

    const Json::Value& frames = getObject(document, "frames");
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        // Member names of a parsed document live as long as the document: keys point there.
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        const Json::Value& region = *it;
        PackerData data;
        data.frame = readRect(region, "frame");
        data.spriteSourceSize = readRect(region, "spriteSourceSize");
        const stage::Size source = getSize_wh(region, "sourceSize");
        data.sourceSize = TPoint<float>{source.width, source.height};
        data.rotated = getValueBool(region["rotated"], -1, false);
        // Background-position origins: see the header.
        data.frame.x = std::fabs(data.frame.x);
        data.frame.y = std::fabs(data.frame.y);
        // An origin of -51 becomes 0 here, against 51 for the frame origin above. SpriteAction
        // subtracts this value from half the source size to place the anchor.
        data.spriteSourceSize.x = std::fmax(data.spriteSourceSize.x, 0.f);
        data.spriteSourceSize.y = std::fmax(data.spriteSourceSize.y, 0.f);
        regions_.emplace(ConstString(name), data);  // an existing name keeps its first entry
    }
    return false;  // region names point into the document: keep it
}

const UVLoader::PackerData* UVLoader::getPackerData(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const auto it = regions_.find(ConstString(name));
    // std::map entries do not move when others are added, so the pointer stays good for the
    // loader's life.
    return it == regions_.end() ? nullptr : &it->second;
}

bool UVLoader::getUVRect(const char* name, TRect<float>& uv, bool& rotated) const {
    // Cleared first so that each false return below leaves the outputs empty.
    uv = TRect<float>{};
    rotated = false;
    const PackerData* data = getPackerData(name);
    if (data == nullptr) {
        return false;
    }
    float width = atlasSize_.x;
    float height = atlasSize_.y;
    // Written as a negation so that a NaN side takes the image-size fallback too, not just a zero
    // or negative one.
    if (!(width > 0.f && height > 0.f)) {
        stage::Texture* image = texture_;
        if (image == nullptr && !imagePath_.empty()) {
            image = GL2::TextureCache::getTexture(imagePath_.c_str(), false);
        }
        if (image == nullptr || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) {
            return false;
        }
        width = static_cast<float>(image->pixelWidth());
        height = static_cast<float>(image->pixelHeight());
    }
    // In a 512 x 256 atlas the frame (128, 64, 64, 32) gives (0.25, 0.25, 0.125, 0.125). Width and
    // height are divided as stored: they are not swapped for a rotated region, which is only
    // flagged.
    uv = TRect<float>{data->frame.x / width, data->frame.y / height, data->frame.width / width,
                      data->frame.height / height};
    rotated = data->rotated;
    return true;
}

}  // namespace AnimationBuilder::SpriteAnimation
