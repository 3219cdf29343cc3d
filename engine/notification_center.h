#pragma once
// Named notifications within the GL thread: observers register a callback for a name under an
// owner key (any address, never dereferenced); post() calls every observer of that name in
// registration order, with an optional object.
//
// Observers added while a post runs are not called by it; observers removed while it runs
// are not called after their removal.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stage {

class Ref;

// Posted after the GL context was lost and re-created, once programs and textures are back.
inline constexpr const char* kEventComeToForeground = "event_come_to_foreground";

class NotificationCenter {
  public:
    using Callback = std::function<void(Ref* object)>;

    static NotificationCenter& instance();

    // One observer per (target, name): adding again replaces the callback.
    void addObserver(const void* target, const std::string& name, Callback callback);
    void removeObserver(const void* target, const std::string& name);
    void removeAllObservers(const void* target);
    // Calls the observers of name; returns how many were called.
    size_t post(const std::string& name, Ref* object = nullptr);
    size_t observerCount(const std::string& name) const;

  private:
    NotificationCenter() = default;
    struct Observer {
        const void* target;
        std::string name;
        Callback callback;
        uint64_t serial;
        bool removed;
    };
    void purge();

    std::vector<Observer> observers_;
    uint64_t nextSerial_ = 0;
    int posting_ = 0;
};

}  // namespace stage
