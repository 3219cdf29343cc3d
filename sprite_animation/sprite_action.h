#pragma once
// The in-memory form of one sprite-animation action: a sequence of steps, each with a
// duration and the same number of layers; each layer (a SpriteFrame) is a region of an atlas
// image with its anchor, precomputed so that playing only sets properties on sprites.
//
// Bounds: at most 255 layers per step (the first step's count, capped), at most 65,535 steps,
// and at most kMaxFrames layer frames per action (steps beyond that bound are dropped, with a
// log line). Region coordinates and anchors that do not fit 16 bits saturate.
//
// GL thread only (frames hold texture references).

#include <json/value.h>

#include <cstdint>
#include <map>
#include <vector>

#include "animation/const_string.h"

namespace stage {
class Texture;
}

namespace AnimationBuilder::SpriteAnimation {

class UVLoader;

// One layer of one step.
struct SpriteFrame {
    // The atlas region in pixels (truncated toward zero from the atlas values).
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    // The anchor point in 1/256 of the region's width and height (8.8 fixed point): it puts
    // the centre of the untrimmed image, moved by the layer's offset, at the node's position.
    int16_t anchorX = 0;
    int16_t anchorY = 0;
    // The layer image's texture, one reference held; null when it did not load.
    stage::Texture* texture = nullptr;
    // The untrimmed image size, pixels.
    float sourceWidth = 0.f;
    float sourceHeight = 0.f;
    // 1 when the region is stored turned 90° clockwise in the atlas.
    uint8_t rotated = 0;
};

// Atlases by image name (the layer's "image" text), as built from a file's "imageList".
using AtlasMap = std::map<ConstString, UVLoader*>;

class SpriteAction {
  public:
    static constexpr unsigned kMaxLayers = 255;
    static constexpr unsigned kMaxSteps = 65535;
    // Layer frames per action: steps × layers stays at or below this (about 2.6 MB).
    static constexpr size_t kMaxFrames = 65536;

    SpriteAction() = default;
    virtual ~SpriteAction();
    SpriteAction(const SpriteAction&) = delete;
    SpriteAction& operator=(const SpriteAction&) = delete;

    // Builds the frames from an array of steps (releasing any earlier frames first). document
    // is the whole file ("assetPath" decides where image names resolve: "Content/" when
    // present, else the folder of path); durationScale turns a step's "duration" into seconds;
    // path is the sprite-animation file's own path (also named in log lines). A layer whose
    // image does not load keeps a null texture; a layer whose image has no atlas keeps an
    // empty region; a region name the atlas lacks gives an empty region with anchors 0.
    void parseSpriteFrames(const Json::Value& document, const Json::Value& steps,
                           const AtlasMap& atlases, float durationScale, const char* path);

    // The first layer of step (the last step when step is past the end), or null when the
    // action has no frames.
    const SpriteFrame* getSpriteFrame(uint16_t step) const;

    // The step to show after elapsed seconds (already scaled by the playback speed) in step:
    // the next one once elapsed reaches the step's duration (at most one step per call). Past
    // the last step a looping action returns 0; a non-looping one returns the last step with
    // finished set. An action without frames returns 0, finished. stepDuration receives the
    // returned step's duration when it has one (else it is left as it was).
    uint16_t getNextFrameIndex(float elapsed, uint16_t step, bool& finished,
                               float& stepDuration) const;

    const std::vector<SpriteFrame>& frames() const { return frames_; }
    const std::vector<float>& durations() const { return durations_; }
    float total() const { return total_; }
    uint8_t layers() const { return layers_; }
    size_t stepCount() const { return layers_ == 0 ? 0 : frames_.size() / layers_; }
    bool isLoop() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }

  private:
    void releaseFrames();

    std::vector<SpriteFrame> frames_;  // step-major: step s, layer l at s · layers + l
    std::vector<float> durations_;     // seconds, one per step
    float total_ = 0.f;
    uint8_t layers_ = 0;
    bool loop_ = true;
};

}  // namespace AnimationBuilder::SpriteAnimation
