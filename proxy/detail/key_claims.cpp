/*
 * Keeps reader, writer and waiting-writer counts per key under one mutex, and blocks claimants on
 * one condition variable until the counts let them in. A Claim hands its key back through
 * _release(), which lowers the counts and wakes the waiters. An entry lasts only while its key is
 * held or a writer waits for it.
 */
#include "proxy/detail/key_claims.h"

#include <utility>

namespace CProxy::detail {

KeyClaims::Claim::Claim(Claim&& other) noexcept
    : _owner(std::exchange(other._owner, nullptr)),
      _key(std::move(other._key)),
      _shared(other._shared) {}

KeyClaims::Claim& KeyClaims::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        _owner = std::exchange(other._owner, nullptr);
        _key = std::move(other._key);
        _shared = other._shared;
    }
    return *this;
}

void KeyClaims::Claim::release() {
    // The owner is cleared before the call, so a second release, or the destructor after one, does
    // nothing.
    if (_owner != nullptr) {
        std::exchange(_owner, nullptr)->_release(_key, _shared);
    }
}

bool KeyClaims::Claim::upgrade() {
    if (_owner == nullptr || !_shared || !_owner->_upgrade(_key)) {
        return false;
    }
    _shared = false;
    return true;
}

KeyClaims& KeyClaims::shared() {
    static KeyClaims claims;
    return claims;
}

KeyClaims::Claim KeyClaims::claim(const std::string& key) {
    std::unique_lock<std::mutex> lock(_mutex);
    Holders& holders = _claimed[key];
    // Counted before waiting: this holds back new readers and keeps _release() from erasing the
    // entry that holders refers to.
    ++holders.waitingWriters;
    _released.wait(lock, [&] { return !holders.writer && holders.readers == 0; });
    --holders.waitingWriters;
    holders.writer = true;
    return Claim(this, key, false);
}

KeyClaims::Claim KeyClaims::claimShared(const std::string& key) {
    std::unique_lock<std::mutex> lock(_mutex);
    _released.wait(lock, [&] {
        // Looked up afresh at each wake-up: waiting readers are not counted, so the entry may have
        // been erased meanwhile.
        auto found = _claimed.find(key);
        return found == _claimed.end() ||
               (!found->second.writer && found->second.waitingWriters == 0);
    });
    ++_claimed[key].readers;
    return Claim(this, key, true);
}

bool KeyClaims::_upgrade(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _claimed.find(key);
    if (found == _claimed.end()) {
        return false;
    }
    Holders& holders = found->second;
    // When two readers both ask, readers is 2 and both get false at once instead of waiting for
    // each other.
    if (holders.readers != 1 || holders.writer || holders.waitingWriters != 0) {
        return false;
    }
    holders.readers = 0;
    holders.writer = true;
    return true;
}

void KeyClaims::_release(const std::string& key, bool shared) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = _claimed.find(key);
        if (found == _claimed.end()) {
            return;
        }
        Holders& holders = found->second;
        if (shared) {
            --holders.readers;
        } else {
            holders.writer = false;
        }
        if (holders.readers == 0 && !holders.writer && holders.waitingWriters == 0) {
            _claimed.erase(found);
        }
    }
    // Waiters for all keys share this condition variable, so waking just one could pick a waiter
    // for another key.
    _released.notify_all();
}

}  // namespace CProxy::detail
