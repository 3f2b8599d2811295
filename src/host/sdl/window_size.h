#pragma once
// The window's size when it opens. No SDL here, so the tests check it for any desktop.
#include "host/pc/machine.h"

namespace host::sdl {

struct WindowSize {
  int w = 0, h = 0;
  int scale = 0;       // the multiple of 320x240 (sharp, stretch, or a scale asked for)
  bool shrunk = false;  // the scale asked for did not fit the desktop
};

// `requested`: a multiple of 320x240 (0: none); `usableW` x `usableH`: the desktop's usable area,
// 0 when unknown. A scale asked for is kept, but never more than the desktop holds. Without one
// the window fills at most nine tenths of the desktop: in sharp and stretch mode the largest
// multiple of 320x240 up to 4; in integer mode exactly the picture at the largest block that fits
// (up to 4 wide), so no black is left around it.
WindowSize initialWindowSize(Scaling scaling, int requested, int usableW, int usableH);

}  // namespace host::sdl
