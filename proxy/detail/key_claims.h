#pragma once
// One writer at a time per stored key: the "/cache" handler claims a key's file path while it
// decides whether the key is fresh, downloads it, stores body and version, and opens the file
// it will answer with; precache extraction claims each key while it stores it. So a key's body
// and its ".ver" text always change together as seen by any request of this process, and
// concurrent requests for one missing asset wait for one download and are answered from it.
// Requests that only read a key (a fresh hit: test and open) share a claim, so a hot asset's
// hits do not queue behind each other; a writer waits for the readers in the key, and readers
// that come while a writer waits queue behind it.
//
// The claims are process-wide (a path names one file whatever store instance reaches it). The
// mutex is held only for the bookkeeping of the claimed set, never during any file or network
// work. Safe from any thread; a thread must not claim a second key while holding one.

#include <condition_variable>
#include <map>
#include <mutex>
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
        // A shared claim becomes this key's only claim without letting go, when no other
        // holder has the key and no writer waits for it: nothing can have changed the key since
        // it was claimed. False (the claim stays as it was) otherwise, and for a claim already
        // alone or released.
        bool upgrade();

      private:
        friend class KeyClaims;
        Claim(KeyClaims* owner, std::string key, bool shared)
            : _owner(owner), _key(std::move(key)), _shared(shared) {}
        KeyClaims* _owner = nullptr;
        std::string _key;
        bool _shared = false;
    };

    static KeyClaims& shared();

    // Waits until no other holder has key, then claims it alone. key is a file path.
    Claim claim(const std::string& key);
    // Waits until no writer holds or waits for key, then claims it beside other readers.
    Claim claimShared(const std::string& key);

  private:
    // The holders of one key; erased when the last one leaves.
    struct Holders {
        int readers = 0;
        bool writer = false;
        int waitingWriters = 0;
    };

    void _release(const std::string& key, bool shared);
    bool _upgrade(const std::string& key);

    std::mutex _mutex;
    std::condition_variable _released;
    std::map<std::string, Holders> _claimed;  // nodes stay in place while waiters refer to them
};

}  // namespace CProxy::detail
