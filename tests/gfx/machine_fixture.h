#pragma once
// The graphics library's tests run on a headless machine in virtual time, so waits cost nothing.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/pc/machine.h"

class HeadlessMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    host::installClock(host::makeVirtualClock());
    host::DisplayOptions options;
    options.presenter = host::PresenterKind::Headless;
    host::configureDisplay(options);
    host::keyBufferFlush();
  }
};
