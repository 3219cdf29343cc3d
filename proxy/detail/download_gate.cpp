#include "proxy/detail/download_gate.h"

namespace CProxy::detail {

DownloadGate::Pass::Pass(DownloadGate& gate) : _gate(gate), _entered(gate._enter()) {}

DownloadGate::Pass::~Pass() {
    if (_entered) {
        _gate._leave();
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

bool DownloadGate::_enter() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _closed || _inUse < kSlots; });
    if (_closed) {
        return false;
    }
    ++_inUse;
    return true;
}

void DownloadGate::_leave() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        --_inUse;
    }
    _changed.notify_all();
}

}  // namespace CProxy::detail
