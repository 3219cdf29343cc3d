#pragma once
// One request at a time per stored key: the "/cache" handler claims a key's file path while it
// decides whether the key is fresh, downloads it, stores body and version, and opens the file
// it will answer with; precache extraction claims each key while it stores it. So a key's body
// and its ".ver" text always change together as seen by any request of this process, and
// concurrent requests for one missing asset wait for one download and are answered from it.
//
// The claims are process-wide (a path names one file whatever store instance reaches it). The
// mutex is held only for the bookkeeping of the claimed set, never during any file or network
// work. Safe from any thread; a thread must not claim a second key while holding one.

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace CProxy::detail {

class KeyClaims {
  public:
    // Holds one key until destroyed (or released).
    class Claim {
      public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim() { release(); }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        void release();

      private:
        friend class KeyClaims;
        Claim(KeyClaims* owner, std::string key) : _owner(owner), _key(std::move(key)) {}
        KeyClaims* _owner = nullptr;
        std::string _key;
    };

    static KeyClaims& shared();

    // Waits until no other holder has key, then claims it. key is a file path.
    Claim claim(const std::string& key);

  private:
    void _release(const std::string& key);

    std::mutex _mutex;
    std::condition_variable _released;
    std::set<std::string> _claimed;
};

}  // namespace CProxy::detail
