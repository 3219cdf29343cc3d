#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {

// The manual time is stored as whole nanoseconds so that advance() is one atomic add and
// equal steps give exactly equal intervals, however many frames have passed.
std::atomic<int64_t> manualNanos{0};
std::atomic<bool> manualMode{true};

std::function<void(double)>& stepListener() {
    static std::function<void(double)> listener;
    return listener;
}

int64_t toNanos(double seconds) {
    return int64_t(seconds * 1e9 + 0.5);
}

}  // namespace

double HostClock::now() {
    if (manualMode.load(std::memory_order_acquire)) {
        return double(manualNanos.load(std::memory_order_acquire)) * 1e-9;
    }
    return realNow();
}

double HostClock::realNow() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void HostClock::advance(double seconds) {
    if (!(seconds > 0.0) || !manualMode.load(std::memory_order_acquire)) {
        return;
    }
    manualNanos.fetch_add(toNanos(seconds), std::memory_order_acq_rel);
    if (stepListener()) {
        stepListener()(seconds);
    }
}

void HostClock::setStepListener(std::function<void(double seconds)> listener) {
    stepListener() = std::move(listener);
}

void HostClock::setManual(bool manual) {
    manualMode.store(manual, std::memory_order_release);
}

bool HostClock::isManual() {
    return manualMode.load(std::memory_order_acquire);
}

void HostClock::reset() {
    manualNanos.store(0, std::memory_order_release);
}

}  // namespace platform
