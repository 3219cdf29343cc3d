#pragma once
// The controller that every animation layer loaded by the world reports its actions and events
// to, and that forwards them to the page as script callbacks. One global instance lives beside
// the world.

class MoxController {
  public:
    MoxController() = default;
    MoxController(const MoxController&) = delete;
    MoxController& operator=(const MoxController&) = delete;
};
