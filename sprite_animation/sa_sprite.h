#pragma once
// The render node that plays a sprite-animation file inside an animation layer.
//
// It owns one plain sprite per layer (as many as the file's widest action needs, added as its
// children in layer order, so higher layers draw on top). Each frame update advances the
// current action by elapsed time and shows the current step's layers on those sprites:
// texture, atlas region (the sprite takes the region's size), anchor and blend mode; sprites
// beyond the action's layer count are hidden. A layer whose image did not load is hidden too
// (an engine sprite without texture would draw a plain rectangle).
//
// Time: update() takes the manager's running clock in milliseconds; a step lasts its duration
// (1/30 s units in the file) divided by the speed, at most one step advances per update, and
// time left over in a step is not carried into the next one. A non-looping action stops
// (isPlaying() false) on its last step; a suspended node keeps its step and step start, so
// the suspended period counts once it resumes.
//
// Files are shared through a process-wide cache keyed by path (without a leading "/"): a file
// is parsed once, each holder takes one reference and gives it back with
// releaseCacheSpriteAnimeFile(), and the file (its actions and their textures) goes with the
// last reference. The node holds one reference on its file; the project loader pre-loads the
// files a project names with a reference of its own.
//
// Life: created empty (no file, no sprites, not started, not playing, not in the update list).
// With a file it has its layer sprites and is in the manager's update list; setAction() makes
// it play. Destruction gives back the file (leaving the update list), then the group node.
//
// GL thread only; the file cache has no locks.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/types.h"
#include "engine/geometry.h"
#include "engine/sprite.h"
#include "render/color.h"
#include "render/node.h"
#include "render/sprite_base.h"

namespace AnimationBuilder::SpriteAnimation {

class SpriteAction;
class SpriteActionMap;

class SASprite : public GL2::Node {
  public:
    using LayerSprite = GL2::SpriteBase<stage::Sprite>;

    // The duration scale of sprite-animation files: one file unit is 1/30 s.
    static constexpr float kDurationScale = 0.033333335f;

    SASprite();
    ~SASprite() override;

    // ---- Render-node operations -----------------------------------------------------------
    // Passes the point to every layer sprite (the next update sets each shown layer's own
    // anchor again).
    void setAnchorPoint(const TPoint<float>& anchor) override;
    // Scales every layer sprite by size ÷ the action's bounding size when both of its sides
    // are above 0; otherwise every layer sprite takes size. The next update resets each shown
    // sprite to its region size.
    void setSize(const stage::Size& size) override;
    // now: the manager's clock in milliseconds, or 0 for an immediate refresh.
    void update(unsigned long long now) override;

    // ---- Playing --------------------------------------------------------------------------
    // Switches to another file (null or empty ignored; one leading "/" dropped; the current
    // file again does nothing). The old file is given back; a file that cannot be read leaves
    // the node empty. The new file's first action becomes current (not playing until
    // setAction()).
    void setSpriteAnimeFile(const char* path);
    // Switches to the named action of the current file and shows its first step at once
    // (even on a node not started yet; not on a suspended one). An unknown name keeps the
    // current action.
    void setAction(const char* name);
    // Alpha or Add, for every layer sprite; other values are ignored.
    void setBlendMode(GL2::BlendMode mode);
    GL2::BlendMode getBlendMode() const { return blendMode_; }
    // The factory's start rule: when not started yet, step 0 with its start time cleared.
    void start();
    void suspend() { flags_ |= kSuspended; }
    void resume() { flags_ &= static_cast<uint8_t>(~kSuspended); }
    bool isSuspended() const { return (flags_ & kSuspended) != 0; }
    bool isStarted() const { return (flags_ & kStarted) != 0; }
    // False once a non-looping action has reached its end (and before setAction()).
    bool isPlaying() const { return playing_; }
    // Multiplies elapsed time; 1 initially (0 holds the current step).
    void setSpeed(float speed) { speed_ = speed; }
    float getSpeed() const { return speed_; }

    // The untrimmed size of the current step's first layer; 0 × 0 without an action or
    // frames.
    stage::Size getOriginSize() const;
    // The largest untrimmed width and height over all layers of all steps of the current
    // action; 0 × 0 without one.
    stage::Size getOriginalBoundingSizeOfAction() const;

    uint16_t getStep() const { return step_; }
    const std::string& getFileName() const { return fileName_; }
    int getFileIndex() const { return fileIndex_; }
    const SpriteAction* getCurrentAction() const { return currentAction_; }
    uint8_t getLayerSpriteCount() const { return layerSpriteCount_; }
    // Layer sprite i, or null past the count.
    LayerSprite* getLayerSprite(unsigned i) const;

    // ---- The file cache -------------------------------------------------------------------
    // Finds or loads the file at path and returns its index, or −1 when it cannot be read. A
    // file new to the cache starts with one reference, owned by the caller; with addReference
    // a file found in the cache gains one. So a caller that will release the file later
    // passes addReference true and holds exactly one reference either way. loadTexture also
    // loads the atlas images (region images are always loaded).
    static int cacheSpriteAnimeFile(const char* path, bool addReference, bool loadTexture);
    // Gives back one reference on the file of that index; the last one destroys its actions
    // (releasing their textures) and forgets the path. Unknown indexes are ignored.
    static void releaseCacheSpriteAnimeFile(const char* path, int index);
    // Reference count of the file of that index, 0 when the cache has no such file.
    static int getCacheReferenceCount(int index);
    // Index cached for path, −1 when none.
    static int getCachedIndex(const char* path);
    // The actions of the file of that index, null when it has none.
    static const SpriteActionMap* getCachedActionMap(int index);
    // Number of files in the cache.
    static size_t getCachedFileCount();

  private:
    static constexpr uint8_t kStarted = 1u << 0;
    static constexpr uint8_t kSuspended = 1u << 1;

    struct CacheEntry {
        int count = 0;
        std::unique_ptr<SpriteActionMap> map;  // null for a file without actions
    };
    static std::unordered_map<std::string, int>& g_saIndexMap();
    static std::unordered_map<int, CacheEntry>& g_saAnimationMap();
    static int g_saGlobalIndex;
    // Builds the action map of a parsed file with the atlases of its "imageList".
    static std::unique_ptr<SpriteActionMap> _parse(const Json::Value& document, const char* path,
                                                   bool loadTexture);

    void _createSprite();
    void _updateBlend();
    void releaseSAFile();
    // Shows step_ of the current action on the layer sprites.
    void showStep();

    std::string fileName_;
    unsigned long long stepStart_ = 0;  // manager milliseconds; 0 = the next update sets it
    std::vector<std::unique_ptr<LayerSprite>> layerSprites_;
    SpriteAction* currentAction_ = nullptr;  // owned by the cached action map
    float speed_ = 1.f;
    int fileIndex_ = -1;
    uint16_t step_ = 0;
    bool playing_ = false;
    uint8_t layerSpriteCount_ = 0;
    GL2::BlendMode blendMode_ = GL2::BlendMode::Alpha;
    uint8_t flags_ = 0;
};

}  // namespace AnimationBuilder::SpriteAnimation
