#include "proxy/detail/key_claims.h"

#include <utility>

namespace CProxy::detail {

KeyClaims::Claim::Claim(Claim&& other) noexcept
    : _owner(std::exchange(other._owner, nullptr)), _key(std::move(other._key)) {}

KeyClaims::Claim& KeyClaims::Claim::operator=(Claim&& other) noexcept {
    if (this != &other) {
        release();
        _owner = std::exchange(other._owner, nullptr);
        _key = std::move(other._key);
    }
    return *this;
}

void KeyClaims::Claim::release() {
    if (_owner != nullptr) {
        std::exchange(_owner, nullptr)->_release(_key);
    }
}

KeyClaims& KeyClaims::shared() {
    static KeyClaims claims;
    return claims;
}

KeyClaims::Claim KeyClaims::claim(const std::string& key) {
    std::unique_lock<std::mutex> lock(_mutex);
    _released.wait(lock, [&] { return _claimed.count(key) == 0; });
    _claimed.insert(key);
    return Claim(this, key);
}

void KeyClaims::_release(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _claimed.erase(key);
    }
    _released.notify_all();
}

}  // namespace CProxy::detail
