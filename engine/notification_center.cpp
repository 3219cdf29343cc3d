/*
 * Runs callbacks registered under a name while letting those callbacks add, remove or post in
 * turn. Removal only marks an entry, and purge() erases marked entries once no post is running, so
 * the indexes of running loops stay valid. Serial numbers rising with each registration tell a
 * post which entries are newer than itself.
 */
#include "engine/notification_center.h"

#include <algorithm>

namespace stage {

NotificationCenter& NotificationCenter::instance() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::addObserver(const void* target, const std::string& name,
                                     Callback callback) {
    removeObserver(target, name);
    observers_.push_back({target, name, std::move(callback), nextSerial_++, false});
}

void NotificationCenter::removeObserver(const void* target, const std::string& name) {
    for (auto& o : observers_) {
        if (o.target == target && o.name == name) {
            o.removed = true;
        }
    }
    purge();
}

void NotificationCenter::removeAllObservers(const void* target) {
    for (auto& o : observers_) {
        if (o.target == target) {
            o.removed = true;
        }
    }
    purge();
}

size_t NotificationCenter::post(const std::string& name, Ref* object) {
    ++posting_;
    // With serials 0 to 2 in use the limit is 3, so an observer added by a callback gets serial 3
    // and is skipped here, though a nested post started afterwards reaches it.
    const uint64_t limit = nextSerial_;
    size_t called = 0;
    for (size_t i = 0; i < observers_.size(); ++i) {
        if (observers_[i].removed || observers_[i].serial >= limit || observers_[i].name != name) {
            continue;
        }
        // Copied because the callback may add observers, and push_back can move the vector's
        // storage during the call.
        Callback callback = observers_[i].callback;
        callback(object);
        ++called;
    }
    --posting_;
    purge();
    return called;
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    return static_cast<size_t>(std::count_if(observers_.begin(), observers_.end(), [&](auto& o) {
        return !o.removed && o.name == name;
    }));
}

void NotificationCenter::purge() {
    if (posting_ == 0) {
        std::erase_if(observers_, [](const Observer& o) { return o.removed; });
    }
}

}  // namespace stage
