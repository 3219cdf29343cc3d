/*
 * Keeps a layer's entry in the director's touch list in step with two conditions, touch being
 * enabled and the node running. setTouchEnabled(), onEnter() and onExit() all end in
 * updateRegistration(), which compares the wanted state with registered_ and acts only on a
 * change.
 */
#include "engine/layer.h"

#include "engine/director.h"

namespace stage {

Layer* Layer::create() {
    auto* layer = new Layer();
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

Layer::Layer() {
    setDrawsContent(true);
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Point(0.5f, 0.5f));
}

Layer::~Layer() {
    // The director is handed a raw pointer, so a layer destroyed while registered must take itself
    // out.
    if (registered_) {
        Director::instance().removeTouchLayer(this);
    }
}

bool Layer::init() {
    setContentSize(Director::instance().winSize());
    return true;
}

void Layer::setTouchEnabled(bool enabled) {
    touchEnabled_ = enabled;
    updateRegistration();
}

void Layer::updateRegistration() {
    const bool wanted = touchEnabled_ && isRunning();
    if (wanted == registered_) {
        return;
    }
    registered_ = wanted;
    if (wanted) {
        Director::instance().addTouchLayer(this);
    } else {
        Director::instance().removeTouchLayer(this);
    }
}

void Layer::touchesBegan(const TouchSet& /*touches*/) {}
void Layer::touchesMoved(const TouchSet& /*touches*/) {}
void Layer::touchesEnded(const TouchSet& /*touches*/) {}
void Layer::touchesCancelled(const TouchSet& /*touches*/) {}

void Layer::onEnter() {
    Node::onEnter();
    // Runs after the base call because the decision depends on isRunning().
    updateRegistration();
}

void Layer::onExit() {
    Node::onExit();
    updateRegistration();
}

}  // namespace stage
