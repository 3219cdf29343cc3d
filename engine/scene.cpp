/*
 * Makes autoreleased root nodes that take the director's window size once, when constructed.
 */
#include "engine/scene.h"

#include "engine/director.h"

namespace stage {

Scene* Scene::create() {
    auto* scene = new Scene();
    scene->autorelease();
    return scene;
}

Scene::Scene() {
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Point(0.5f, 0.5f));
    setContentSize(Director::instance().winSize());
}

}  // namespace stage
