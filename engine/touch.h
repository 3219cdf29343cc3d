#pragma once
// One finger on the GL view, in view coordinates: design units (points), x to the right and y
// downward from the top-left corner. The primary finger has id 0. Copyable value.

#include <vector>

#include "engine/geometry.h"

namespace stage {

class Touch {
  public:
    Touch() = default;
    Touch(int id, const Point& location)
        : id_(id), location_(location), start_(location), previous_(location) {}

    int id() const { return id_; }
    // Where the finger is now.
    const Point& location() const { return location_; }
    // Where it was at the previous event of this touch (the start, before any move).
    const Point& previousLocation() const { return previous_; }
    // Where it went down.
    const Point& startLocation() const { return start_; }
    // The finger moved to a new location: the current one becomes the previous one.
    void moveTo(const Point& location) {
        previous_ = location_;
        location_ = location;
    }

  private:
    int id_ = 0;
    Point location_;
    Point start_;
    Point previous_;
};

// The touches of one event, in the order the host reported them.
using TouchSet = std::vector<Touch>;

}  // namespace stage
