#include "render/node_scissor.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <limits>

#include "animation/environment.h"
#include "engine/renderer.h"
#include "render/environment.h"

namespace GL2 {
namespace {

// Truncation toward zero into 16 bits; values beyond the range saturate rather than wrap.
int16_t toPixels(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    const float t = std::trunc(v);
    if (t >= std::numeric_limits<int16_t>::max()) {
        return std::numeric_limits<int16_t>::max();
    }
    if (t <= std::numeric_limits<int16_t>::min()) {
        return std::numeric_limits<int16_t>::min();
    }
    return static_cast<int16_t>(t);
}

}  // namespace

void NodeScissor::setScissorRect(const stage::Rect& r) {
    rect_ = r;
    const stage::Size screen = AnimationBuilder::getScreenSize();
    const float k = getRetinaScale();
    box_.x = toPixels(k * r.origin.x);
    box_.y = toPixels(k * (screen.height - (r.origin.y + r.size.height)));
    box_.width = toPixels(k * r.size.width);
    box_.height = toPixels(k * r.size.height);
}

void NodeScissor::visit() {
    if (box_.width == 0 || !isVisible()) {
        stage::Node::visit();
        return;
    }
    // Quads batched before this point belong outside the box, and those batched inside must
    // be drawn before the test goes off.
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.flushBatch();
    glEnable(GL_SCISSOR_TEST);
    // A negative extent would be rejected by GL and leave a stale box; it clips everything.
    glScissor(box_.x, box_.y, box_.width < 0 ? 0 : box_.width, box_.height < 0 ? 0 : box_.height);
    stage::Node::visit();
    renderer.flushBatch();
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace GL2
