#pragma once
// At most three downloads at once in the whole process (single assets and bundles alike).
// The server has more worker threads than that, so that cached files and "/ping" are answered
// while three downloads wait on a slow origin; the gate keeps the origin's load and the
// device's bandwidth where three worker threads would have kept them.
//
// Each pass holds one numbered slot, always the lowest free one, so that downloads one after
// another keep using slot 0 and whatever a slot keeps between downloads (its transfer handle
// with its open origin connections) stays warm for the next one, whichever thread runs it.
// What a slot keeps belongs to its holder alone: the gate's mutex orders one holder's use
// before the next one's, so the slots themselves need no lock.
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
        bool entered() const { return _slot >= 0; }
        // The slot held, 0 to kSlots - 1; -1 when not entered.
        int slot() const { return _slot; }
        // Gives the slot back before the pass ends (the transfer is over; file work remains).
        void leave();

      private:
        DownloadGate& _gate;
        int _slot;
    };

    static DownloadGate& shared();

    // Closed: waiting passes give up and new ones do not enter; open again: normal service.
    void setClosed(bool closed);

  private:
    int _enter();
    void _leave(int slot);

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _inUse[kSlots] = {};
    int _used = 0;
    bool _closed = false;
};

}  // namespace CProxy::detail
