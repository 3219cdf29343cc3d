#pragma once
// At most three downloads at once in the whole process (single assets and bundles alike).
// The server has more worker threads than that, so that cached files and "/ping" are answered
// while three downloads wait on a slow origin; the gate keeps the origin's load and the
// device's bandwidth where three worker threads would have kept them.
//
// Safe from any thread. The mutex is held only to count, never during a transfer.

#include <condition_variable>
#include <mutex>

namespace CProxy::detail {

class DownloadGate {
  public:
    static constexpr int kSlots = 3;

    // Holds one slot until destroyed. entered() is false when the gate was closed (the proxy
    // is stopping) before a slot came free: the download must not start.
    class Pass {
      public:
        explicit Pass(DownloadGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool entered() const { return _entered; }

      private:
        DownloadGate& _gate;
        bool _entered;
    };

    static DownloadGate& shared();

    // Closed: waiting passes give up and new ones do not enter; open again: normal service.
    void setClosed(bool closed);

  private:
    bool _enter();
    void _leave();

    std::mutex _mutex;
    std::condition_variable _changed;
    int _inUse = 0;
    bool _closed = false;
};

}  // namespace CProxy::detail
