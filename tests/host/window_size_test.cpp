// The window's first size for each desktop: a scale asked for, kept unless the desktop is
// smaller; by default the largest that fills at most nine tenths of it; in integer mode the
// picture at the largest whole block that fits, so the window holds it with no black around.
#include "host/sdl/window_size.h"

#include <gtest/gtest.h>

#include "host/capture/picture_scaler.h"

namespace {

using host::Scaling;

struct Case {
  Scaling scaling;
  int requested;
  int desktopW, desktopH;  // 0: unknown
  int w, h;
  bool shrunk;
};

TEST(WindowSize, FitsTheDesktopAndTheScalingMode) {
  const Case cases[] = {
      {Scaling::Sharp, 0, 1920, 1080, 1280, 960, false},  // 4 is the largest by default
      {Scaling::Sharp, 0, 1024, 768, 640, 480, false},    // 3x would pass nine tenths
      {Scaling::Sharp, 0, 3840, 2160, 1280, 960, false},
      {Scaling::Sharp, 0, 300, 200, 320, 240, false},     // never below 1
      {Scaling::Sharp, 0, 0, 0, 960, 720, false},         // unknown desktop: 3
      {Scaling::Stretch, 0, 1920, 1080, 1280, 960, false},
      {Scaling::Sharp, 2, 1920, 1080, 640, 480, false},
      {Scaling::Sharp, 16, 1024, 768, 960, 720, true},    // 3 is what the desktop holds
      {Scaling::Integer, 16, 1024, 768, 960, 720, true},  // a scale asked for is a scale in any mode
      {Scaling::Integer, 0, 0, 0, 960, 800, false},       // unknown desktop: 3x4 blocks
      {Scaling::Integer, 0, 1920, 1080, 960, 800, false},  // 4x5 blocks (1280x1000) pass nine tenths
      {Scaling::Integer, 0, 1920, 1200, 1280, 1000, false},
      {Scaling::Integer, 0, 3840, 2160, 1280, 1000, false},  // 4 wide is the largest by default
      {Scaling::Integer, 0, 1024, 768, 640, 400, false},
      {Scaling::Integer, 0, 600, 400, 320, 200, false},
  };
  for (const Case& c : cases) {
    const auto size = host::sdl::initialWindowSize(c.scaling, c.requested, c.desktopW, c.desktopH);
    const std::string name = "scaling " + std::to_string(static_cast<int>(c.scaling)) + ", scale " +
                             std::to_string(c.requested) + ", desktop " + std::to_string(c.desktopW) + "x" +
                             std::to_string(c.desktopH);
    EXPECT_EQ(size.w, c.w) << name;
    EXPECT_EQ(size.h, c.h) << name;
    EXPECT_EQ(size.shrunk, c.shrunk) << name;
    if (c.scaling == Scaling::Integer && c.requested == 0) {
      const host::PixelRect r = host::pictureRect(Scaling::Integer, size.w, size.h);
      EXPECT_EQ(r.w * r.h, size.w * size.h) << name << ": black around the picture";
    }
  }
}

}  // namespace
