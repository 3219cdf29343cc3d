#pragma once
// The spot light of a layer: a render node that draws nothing and carries the light's
// parameters; its engine node's position (layer coordinates, points, y down) is the light's
// position. Normal-mapped sprites are lit by the current light (light_source.h): the most
// recently built Light. Destroying the current light leaves no light current (sprites then
// draw black, their alpha kept) until another one is built; an older light that still exists
// does not become current again.
//
// The ambient term is the node's colour multiplier (setRGB): white adds the full texture
// colour, so a lit sprite is never darker than unlit.
//
// GL thread only.

#include "engine/geometry.h"
#include "engine/node.h"
#include "render/color.h"
#include "render/light_source.h"
#include "render/node_base.h"
#include "render/tnode.h"

namespace GL2 {

class Light : private EmbeddedEngineNode<stage::Node>, public NodeBase, public LightSource {
  public:
    // Builds the node and makes it the current light.
    Light();
    // Leaves the current light empty if it is this one, then goes in the fixed order of
    // embedded engine nodes.
    ~Light() override;

    // Stored only; it has no effect on lighting.
    void setSize(const stage::Size& size) override { size_ = size; }
    stage::Size getSize() override { return size_; }
    // A light is never hit.
    void setIsHitTestEnable(bool /*enable*/) override {}

    // The point the cone is aimed at (layer coordinates, points).
    void setTargetPosition(const stage::Point& target) { target_ = target; }
    const stage::Point& getTargetPosition() const { return target_; }
    // Light colour, 0..1 per component.
    void setLightColor(const Color& color) { lightColor_ = color; }
    const Color& getLightColor() const { return lightColor_; }
    // The numbers are stored as absolute values: inner and outer cone radius at the target
    // (points), multiplier of the light colour, height above the image plane (points).
    void setRadius(float radius);
    void setStrength(float strength);
    void setDistance(float distance);
    void setOuterRadius(float outerRadius);
    float getRadius() const { return radius_; }
    float getStrength() const { return strength_; }
    float getDistance() const { return distance_; }
    float getOuterRadius() const { return outerRadius_; }

    // What the sprites read: the engine node's position, the target, the colour multiplier as
    // the ambient term and the numbers above.
    LightParams lightParams() const override;

  private:
    stage::Size size_;
    stage::Point target_;
    Color lightColor_{1.f, 1.f, 1.f};
    float radius_ = 10.f;
    float strength_ = 1.f;
    float distance_ = 1.f;
    float outerRadius_ = 10.f;
};

}  // namespace GL2
