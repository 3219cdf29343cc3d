#pragma once
// The clock that the host drives. On a device it follows real time; moxhost and the tests
// advance it in fixed steps so that every frame and gesture is reproducible. The director's
// frame time and every "now" the runtime reads come from here. Every call is safe from any
// thread (the proxy's workers read now() while the GL thread advances it).

#include <cstdint>
#include <functional>

namespace platform {

class HostClock {
  public:
    // Current time in seconds since an arbitrary origin.
    static double now();
    // Steps the manual clock forward by seconds (≥ 0; resolution 1 ns). Ignored in real mode
    // and for negative or NaN steps.
    static void advance(double seconds);
    // Manual mode (default): time moves only through advance(). Real mode: now() reads the
    // monotonic system clock.
    static void setManual(bool manual);
    static bool isManual();
    // Resets the manual clock to 0.
    static void reset();
    // The monotonic system clock in seconds, in either mode: for deadlines on network peers,
    // which follow real time even while the frame clock is stepped by hand.
    static double realNow();
    // Called after every manual step with the step's seconds, on the thread that advanced the
    // clock (whatever must follow the host's time step by step, such as a loopback sound
    // render, hangs here). One listener; an empty function removes it. Set it while no other
    // thread advances the clock.
    static void setStepListener(std::function<void(double seconds)> listener);
};

}  // namespace platform
