/*
 * Counts downloads in and out of a fixed set of slots: a Pass takes one through _enter() when
 * built, blocking while all are used, and hands it back through _leave(), from leave() or its
 * destructor, whichever comes first.
 */
#include "proxy/detail/download_gate.h"

namespace CProxy::detail {

DownloadGate::Pass::Pass(DownloadGate& gate) : _gate(gate), _slot(gate._enter()) {}

DownloadGate::Pass::~Pass() {
    leave();
}

void DownloadGate::Pass::leave() {
    if (_slot >= 0) {
        _gate._leave(_slot);
        _slot = -1;
    }
}

DownloadGate& DownloadGate::shared() {
    static DownloadGate gate;
    return gate;
}

void DownloadGate::setClosed(bool closed) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = closed;
    }
    _changed.notify_all();
}

int DownloadGate::_enter() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _closed || _used < kSlots; });
    if (_closed) {
        return -1;
    }
    // The wait ended with _used below kSlots, so a free slot exists and the scan stays in bounds.
    int slot = 0;
    while (_inUse[slot]) {
        ++slot;
    }
    _inUse[slot] = true;
    ++_used;
    return slot;
}

void DownloadGate::_leave(int slot) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _inUse[slot] = false;
        --_used;
    }
    _changed.notify_all();
}

}  // namespace CProxy::detail
