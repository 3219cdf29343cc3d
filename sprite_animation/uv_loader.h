#pragma once
// One loaded UV atlas: a packer JSON file in the "frames"/"meta" hash layout that maps region
// names to rectangles of one atlas image (the same path with the extension "png").
//
//   meta.size {w, h}                      atlas size in pixels
//   frames.<name>.frame {x, y, w, h}      region in the atlas, pixels
//   frames.<name>.spriteSourceSize {...}  where the trimmed region sits in the untrimmed image
//   frames.<name>.sourceSize {w, h}       untrimmed image size
//   frames.<name>.rotated                 stored turned 90° clockwise (default false)
//
// Missing rectangles read as (0, 0, 0, 0), missing sizes as 0 × 0. Some packers write region
// origins as negative background positions (a region at x = 51 as "x": -51, the sprite-source
// rectangle repeating the frame): a negative frame origin is read as its magnitude and a
// negative sprite-source origin as 0, since neither can lie outside its image.
//
// Region names are not copied: they point into the document, which the loader keeps for its
// whole life. The atlas texture, when loaded, holds one reference until the loader goes.
// GL thread only.

#include <map>
#include <string>

#include "animation/const_string.h"
#include "animation/types.h"
#include "sprite_animation/json_loader.h"

namespace stage {
class Texture;
}

namespace AnimationBuilder::SpriteAnimation {

class UVLoader : public JsonLoader {
  public:
    struct PackerData {
        TRect<float> frame;             // pixels in the atlas
        TRect<float> spriteSourceSize;  // pixels in the untrimmed image
        TPoint<float> sourceSize;       // untrimmed width (x) and height (y), pixels
        bool rotated = false;
    };

    // With loadTexture the atlas image is loaded (and held) when the file parses.
    explicit UVLoader(bool loadTexture);
    ~UVLoader() override;

    // The region of that name, or null (also for a null name).
    const PackerData* getPackerData(const char* name) const;

    // The region of that name as fractions of the atlas (x and width divided by the atlas
    // width, y and height by its height) and its rotated flag. The atlas size is meta.size;
    // without one (or with a zero side) it is the atlas image's pixel size. False, with an
    // empty rectangle and not rotated, when the name is unknown or no size is known.
    bool getUVRect(const char* name, TRect<float>& uv, bool& rotated) const;

    // meta.size as read (0 × 0 when absent).
    const TPoint<float>& getAtlasSize() const { return atlasSize_; }
    // The atlas image, or null when it was not asked for or did not load.
    stage::Texture* getTexture() const { return texture_; }
    size_t regionCount() const { return regions_.size(); }

    bool loaded(const Json::Value& document, const char* path) override;

  private:
    std::map<ConstString, PackerData> regions_;
    TPoint<float> atlasSize_;
    std::string imagePath_;  // the atlas image: the file's path with the extension "png"
    stage::Texture* texture_ = nullptr;
    bool loadTexture_;
};

}  // namespace AnimationBuilder::SpriteAnimation
