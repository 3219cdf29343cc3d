#pragma once
// The runtime as it sits over the web view: its GL surface is cleared to transparent, so that
// the page shows wherever no layer draws (the device's translucent GL surface).

#include "host/moxhost/mox_runtime.h"

namespace moxhost::page {

class PageRuntime : public MoxRuntime {
  public:
    void surfaceCreated(int width, int height) override;
};

}  // namespace moxhost::page
