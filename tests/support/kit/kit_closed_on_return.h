#pragma once
// Closes the kit, and so ends its thread, when a test returns, also past a failed ASSERT: a device
// or a tap that holds a test's locals must never outlive them. Declare it right after those locals.
#include "kit/kit.h"
#include "kit/runtime/runtime.h"

namespace kit_test {

struct KitClosedOnReturn {
  KitClosedOnReturn() = default;
  KitClosedOnReturn(const KitClosedOnReturn&) = delete;
  KitClosedOnReturn& operator=(const KitClosedOnReturn&) = delete;
  ~KitClosedOnReturn() {
    mixClose();
    kit::setDeviceOpener(nullptr);
  }
};

}  // namespace kit_test
