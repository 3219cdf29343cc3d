#pragma once
// A fading ribbon behind a moving point. Each setPosition() names the point to trail; every
// update(dt) ages the kept points (each lives `fade` seconds), drops the dead ones and may
// append the current position. The polyline is drawn as a textured triangle strip of width
// stroke × scale whose colour runs from the start colour (new points) to the end colour
// (points about to vanish).
//
// Points are kept in the coordinate space of the streak's parent: the node itself never moves
// (setPosition is the trailed point, not the node's position), so the streak must hang under
// a node whose space the trailed positions are in.
//
// Not scheduled by itself: it changes only when its owner calls update(dt) (seconds).
//
// Capacity: int(fade × 60) + 2 points, allocated once at initialisation. The fade time is
// bounded to kMaxFadeSeconds so that a huge value cannot allocate without end; 0 or less (or
// not a number) means 0.5 seconds.
//
// Owns one reference on its texture. GL thread only.

#include <cstdint>
#include <vector>

#include "engine/blend_func.h"
#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/node.h"

namespace stage {
class GlProgram;
class Texture;
}  // namespace stage

namespace GL2 {

class MotionStreak : public stage::Node {
  public:
    // Longest fade time kept (seconds): 60 × 60 + 2 points at most.
    static constexpr float kMaxFadeSeconds = 60.f;

    // A streak (autoreleased), or null when initialisation fails. minSeg −1 means stroke ÷ 5.
    // textureCoord: the part of the texture used along the ribbon, in fractions 0..1;
    // rotated: that part is stored turned by 90 degrees in the texture.
    static MotionStreak* create(float fade, float minSeg, float stroke, const stage::Color4B& start,
                                const stage::Color4B& end, stage::Texture* texture,
                                const stage::Rect& textureCoord, bool rotated);

    MotionStreak();
    ~MotionStreak() override;

    bool initWithFade(float fade, float minSeg, float stroke, const stage::Color4B& start,
                      const stage::Color4B& end, stage::Texture* texture,
                      const stage::Rect& textureCoord, bool rotated);

    // Drops every point; the trailed position stays, so the next update may start again there.
    void reset();
    void update(float dt) override;
    void draw() override;
    // Records the point to trail (in the parent's space); the node does not move.
    void setPosition(const stage::Point& position) override;
    // The stroke scale (multiplies the width of points added from now on).
    void setScale(float scale) override;
    void setScaleX(float scale) override;
    // Ignored: the ribbon has one width scale.
    void setScaleY(float scale) override;
    float getScale() const { return scale_; }

    virtual stage::Texture* getTexture() const { return texture_; }
    // Retains the new texture and releases the old one (nothing when it is the same).
    virtual void setTexture(stage::Texture* texture);
    virtual void setBlendFunc(const stage::BlendFunc& blend) { blend_ = blend; }
    virtual stage::BlendFunc getBlendFunc() const { return blend_; }
    virtual bool getAutoFadeOut() const { return autoFadeOut_; }
    virtual void setAutoFadeOut(bool on) { autoFadeOut_ = on; }
    virtual const stage::Color4B& getStartColor() const { return startColor_; }
    virtual void setStartColor(const stage::Color4B& color) { startColor_ = color; }
    virtual const stage::Color4B& getEndColor() const { return endColor_; }
    virtual void setEndColor(const stage::Color4B& color) { endColor_ = color; }
    virtual const stage::Rect& getTextureCoord() const { return texCoordRect_; }
    virtual void setTextureCoord(const stage::Rect& rect);
    virtual const stage::AffineTransform& getTexTransform() const { return texTransform_; }
    virtual void setTexTransform(const stage::AffineTransform& t) { texTransform_ = t; }

    // ---- Inspection (tests, the particle emitter) ------------------------------------------
    unsigned pointCount() const { return count_; }
    unsigned maxPoints() const { return maxPoints_; }
    // Squared minimum distance between appended points.
    float minSegmentSquared() const { return minSeg2_; }
    const stage::Point* points() const { return points_.data(); }
    // Two per point (left, right of the line).
    const stage::Point* vertices() const { return vertices_.data(); }
    const stage::Color4B* colors() const { return colors_.data(); }
    const stage::Point* texCoords() const { return texCoords_.data(); }

  private:
    void appendPoint();
    void updateTexCoords();

    bool autoFadeOut_ = false;
    stage::Color4B startColor_;
    stage::Color4B endColor_;
    stage::Rect texCoordRect_{0.f, 0.f, 1.f, 1.f};
    stage::AffineTransform texTransform_ = stage::AffineTransform::identity();
    float scale_ = 1.f;
    bool fastMode_ = false;
    bool startingPositionSet_ = false;
    stage::Texture* texture_ = nullptr;
    stage::BlendFunc blend_;
    stage::GlProgram* program_ = nullptr;
    stage::Point current_;
    float fadeDelta_ = 2.f;
    float stroke_ = 0.f;
    float minSeg2_ = 0.f;
    unsigned maxPoints_ = 0;
    unsigned count_ = 0;
    unsigned previousCount_ = 0;
    std::vector<stage::Point> points_;
    std::vector<float> states_;
    std::vector<stage::Point> vertices_;
    std::vector<stage::Color4B> colors_;
    std::vector<stage::Point> texCoords_;
    bool rotated_ = false;
};

}  // namespace GL2
