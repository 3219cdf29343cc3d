/*
 * Redirects drawing into a texture and shows the result through a child sprite. initTarget() sizes
 * and creates the texture, sprite and framebuffer; begin() then saves the current GL and renderer
 * state and switches to the target, and end() puts that state back. GL bindings are saved in the
 * object, while matrices go on a stack shared by all targets, so nested passes must end in the
 * reverse order of their begin() calls. Framebuffer names are trusted only while the renderer's
 * context generation equals the one recorded when they were made.
 */
#include "engine/render_texture.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/director.h"
#include "engine/gl_state.h"
#include "engine/gl_view.h"
#include "engine/matrix4.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace stage {

namespace {

constexpr const char* kTag = "stage";

// The projection and view an offscreen pass replaced, restored by end(); a stack so that
// passes nest.
struct SavedMatrices {
    Matrix4 projection;
    Matrix4 view;
};

std::vector<SavedMatrices>& savedMatrices() {
    static std::vector<SavedMatrices> stack;
    return stack;
}

}  // namespace

RenderTexture* RenderTexture::create(float width, float height, bool linear) {
    auto* target = new RenderTexture();
    // The new object starts with one reference: failure drops it, which deletes the object, and
    // success hands it to the autorelease pool. The device-pixel option is still off at this
    // point.
    if (!target->initTarget(width, height, linear)) {
        target->release();
        return nullptr;
    }
    target->autorelease();
    return target;
}

RenderTexture::RenderTexture() {
    setDrawsContent(true);
}

RenderTexture::~RenderTexture() {
    // Destroying a target in mid-pass would otherwise leave its framebuffer bound and its matrices
    // on the shared stack.
    if (drawing_) {
        end();
    }
    deleteFramebuffer();
}

Texture* RenderTexture::texture() const {
    return sprite_ != nullptr ? sprite_->texture() : nullptr;
}

bool RenderTexture::initTarget(float width, float height, bool linear) {
    float scaleX = 1.f;
    float scaleY = 1.f;
    if (devicePixels_) {
        Director& director = Director::instance();
        scaleX = scaleY = director.contentScaleFactor();
        if (const GLView* view = director.glView()) {
            scaleX *= view->scaleX();
            scaleY *= view->scaleY();
        }
    }
    // With the device-pixel option on, 100 points at content scale 2 and view scale 1.5 make 300
    // pixels. With it off, 100.4 points make 100 pixels, and 0.4 rounds to 0 and is refused below.
    const double pw = std::round(double(width) * scaleX);
    const double ph = std::round(double(height) * scaleY);
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // Both maxima start at 0, so if a query writes nothing the limit is 0 and every size is
    // refused.
    const double limit = double(std::min(maxTexture, maxRenderbuffer));
    // NaN sizes fail the first comparison too.
    if (!(pw >= 1.0 && ph >= 1.0) || pw > limit || ph > limit) {
        MOX_LOGE(kTag,
                 "stage::RenderTexture::initTarget(): %gx%g points make a %gx%g pixel target, "
                 "outside 1..%d",
                 double(width), double(height), pw, ph, int(limit));
        return false;
    }
    Texture* texture = Texture::createBlank(int(pw), int(ph));
    if (texture == nullptr) {
        return false;
    }
    if (linear) {
        texture->setAntiAliasTexParameters();
    } else {
        texture->setAliasTexParameters();
    }

    // The old framebuffer's details are kept until the new one is complete, so that a failure can
    // put them back.
    const unsigned oldFramebuffer = framebuffer_;
    const unsigned oldGeneration = framebufferGeneration_;
    const int oldWidth = pixelWidth_;
    const int oldHeight = pixelHeight_;
    pixelWidth_ = int(pw);
    pixelHeight_ = int(ph);
    framebuffer_ = 0;
    Sprite* sprite = Sprite::createWithTexture(texture);
    // This reference keeps the sprite alive until addChild() below, or is given up on the failure
    // path.
    sprite->retain();
    Sprite* oldSprite = sprite_;
    sprite_ = sprite;
    // sprite_ has to point at the new sprite by now, because makeFramebuffer() finds its colour
    // attachment through texture().
    if (!makeFramebuffer()) {
        sprite_ = oldSprite;
        sprite->release();
        framebuffer_ = oldFramebuffer;
        framebufferGeneration_ = oldGeneration;
        pixelWidth_ = oldWidth;
        pixelHeight_ = oldHeight;
        return false;
    }
    // After a context loss the old number may name a different framebuffer in the new context, so
    // it is deleted only when the generations match.
    if (oldFramebuffer != 0 && oldGeneration == Renderer::shared().contextGeneration()) {
        glDeleteFramebuffers(1, &oldFramebuffer);
    }
    if (oldSprite != nullptr) {
        oldSprite->removeFromParent(true);
        oldSprite->release();
    }
    sprite->setTextureRect(Rect(0, 0, pw, ph), false, Size(width, height));
    // The first texel row is the target's bottom: turned over by a y scale of −1 the sprite
    // shows it upright while its quad keeps the texture's own coordinates.
    sprite->setAnchorPoint(Point(0, 0));
    // With the anchor at the origin, local y maps to height − y: for a height of 100, y = 30 shows
    // at 70, and the quad's top edge lands at 0.
    sprite->setScaleY(-1.f);
    sprite->setPosition(Point(0, height));
    sprite->setAntiAlias(linear);
    addChild(sprite);
    sprite->release();
    setContentSize(Size(width, height));
    return true;
}

bool RenderTexture::makeFramebuffer() {
    Texture* target = texture();
    if (target == nullptr || target->name() == 0) {
        return false;
    }
    // The caller's binding is read first and put back before the status is examined, so both
    // outcomes leave it unchanged.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->name(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        MOX_LOGE(kTag, "stage::RenderTexture::makeFramebuffer(): framebuffer incomplete (0x%x)",
                 unsigned(status));
        glDeleteFramebuffers(1, &name);
        return false;
    }
    framebuffer_ = name;
    // Recorded with the name so that begin() and deleteFramebuffer() can tell whether it belongs
    // to the current context.
    framebufferGeneration_ = Renderer::shared().contextGeneration();
    return true;
}

void RenderTexture::deleteFramebuffer() {
    // A framebuffer of an older context went with it.
    if (framebuffer_ != 0 && framebufferGeneration_ == Renderer::shared().contextGeneration()) {
        glDeleteFramebuffers(1, &framebuffer_);
    }
    framebuffer_ = 0;
}

bool RenderTexture::begin(float r, float g, float b, float a,
                          const AffineTransform& worldToTarget) {
    if (drawing_) {
        MOX_LOGE(kTag, "stage::RenderTexture::begin(): already drawing into this target");
        return false;
    }
    if (sprite_ == nullptr) {
        return false;
    }
    Renderer& renderer = Renderer::shared();
    // Nothing needs deleting here: the name is either already 0 or went with an older context.
    // Rebuilding happens before any state is saved, so a failure returns with nothing to undo.
    if (framebufferGeneration_ != renderer.contextGeneration() || framebuffer_ == 0) {
        framebuffer_ = 0;
        if (!makeFramebuffer()) {
            return false;
        }
    }
    // Quads already queued belong to the previous target and must be drawn before the binding
    // changes.
    renderer.flushBatch();
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_.framebuffer);
    glGetIntegerv(GL_VIEWPORT, saved_.viewport);
    saved_.scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    savedMatrices().push_back({renderer.projectionMatrix(), renderer.viewMatrix()});

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, pixelWidth_, pixelHeight_);
    // Scissoring also limits glClear, so leaving it on could clear only part of the target.
    glDisable(GL_SCISSOR_TEST);
    const Size& size = sprite_->contentSize();
    // The projection spans the size in points while the viewport spans pixels, so a 100-point
    // target of 300 pixels draws at three pixels per point.
    renderer.setProjectionAndView(
        Matrix4::orthographic(0.f, size.width, 0.f, size.height, -1024.f, 1024.f),
        Matrix4::identity());
    // Replaces the model top instead of multiplying with it, so the transform of the node being
    // visited does not leak into the target. The popModel() in end() balances it.
    renderer.pushModelReplacing(worldToTarget);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    drawing_ = true;
    return true;
}

void RenderTexture::end() {
    if (!drawing_) {
        return;
    }
    Renderer& renderer = Renderer::shared();
    // Quads still batched were meant for this target, so they are drawn while its framebuffer and
    // matrices are in force.
    renderer.flushBatch();
    renderer.popModel();
    // The last entry belongs to the innermost pass. It is copied because pop_back() destroys the
    // original.
    const SavedMatrices matrices = savedMatrices().back();
    savedMatrices().pop_back();
    renderer.setProjectionAndView(matrices.projection, matrices.view);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(saved_.framebuffer));
    glViewport(saved_.viewport[0], saved_.viewport[1], saved_.viewport[2], saved_.viewport[3]);
    if (saved_.scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    drawing_ = false;
}

}  // namespace stage
