#pragma once
// Process-wide values render nodes read: the design resolution, the retina scale and the
// scheduler's time scale.

namespace GL2 {

// Width / height of the GL view's design resolution in points; 320 / 480 while no GL view
// exists.
float _getDesignResolutionWidth();
float _getDesignResolutionHeight();
// _getDesignResolutionHeight() as read at the first call, returned unchanged for the rest of
// the process (thread-safe one-time initialisation). Collision rectangles flip y with it.
float getDesignResolutionHeight();

// Time scale of the engine's scheduler (1.0 is real time); applied to every engine update,
// timer and action.
void setUpdateTimeSpeed(float speed);
float getUpdateTimeSpeed();

// Pixels per point of the GL surface, as the host start-up sets it (max(frame width / 320,
// frame height / 480)); 1.0 until set. Scissor boxes and TrueType label rendering scale by it;
// the TrueType label's own retina-scale accessors read and write this value.
void setRetinaScale(float scale);
float getRetinaScale();

}  // namespace GL2
