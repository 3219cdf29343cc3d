#pragma once
// The calls the world makes into the animation runtime's manager and hit testing. They are
// gathered here so that the world reads as its own steps; each one reaches its owner (the
// animation manager, the hit-order pass) once that owner is part of the runtime, and until then
// it does nothing and answers the owner's initial value.

#include <string>

class MoxController;
namespace GL2 {
class NodeBase;
}

namespace world::detail {

// The manager's defaults that the world sets when it is built: anti-alias, text anti-alias
// and texture filtering all off.
void setManagerDefaults();
// Advances every animation layer by dt seconds.
void updateManagerFrame(float dt);
// Destroys every animation layer and the manager's caches.
void destroyManager();
// Whether touch events are enabled (initially false).
bool isTouchEventEnabled();
// Starts a new hit-order pass before the world is drawn.
void beginHitOrderPass();
// Reads a project file through the file cache, where it stays as an unreferenced entry; false
// when it cannot be read or is empty.
bool readProjectFile(const std::string& path, std::string& text);
// Builds the layer layerName from a project's text under the world's render node; the path is
// the layer's file name in the parse cache.
void buildLayer(const std::string& layerName, const std::string& text, MoxController& controller,
                GL2::NodeBase& world, const std::string& path);

}  // namespace world::detail
