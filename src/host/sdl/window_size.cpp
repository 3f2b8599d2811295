/*
 * Chooses the opening size from the scaling mode, the scale asked for and the room on the desktop.
 */
#include "host/sdl/window_size.h"

#include <algorithm>

#include "host/capture/picture_scaler.h"

namespace host::sdl {
namespace {

constexpr int kAspectWidth = 320;  // the picture's shape on a 4:3 monitor
constexpr int kAspectHeight = 240;
constexpr int kLargestDefault = 4;

WindowSize ofScale(int scale) { return WindowSize{kAspectWidth * scale, kAspectHeight * scale, scale, false}; }

WindowSize ofBlock(int across) {
  return WindowSize{kDisplayWidth * across, kDisplayHeight * blockHeight(across), 0, false};
}

}  // namespace

WindowSize initialWindowSize(Scaling scaling, int requested, int usableW, int usableH) {
  const bool known = usableW > 0 && usableH > 0;
  if (requested > 0) {
    if (!known) return ofScale(requested);
    // On 1366x768 this is min(4, 3) = 3, so a request for 5 gives 960x720 with shrunk set.
    const int fit = std::max(1, std::min(usableW / kAspectWidth, usableH / kAspectHeight));
    WindowSize size = ofScale(std::min(requested, fit));
    size.shrunk = requested > fit;
    return size;
  }
  const int roomW = known ? usableW * 9 / 10 : 0;
  const int roomH = known ? usableH * 9 / 10 : 0;
  if (scaling == Scaling::Integer) {
    if (!known) return ofBlock(3);
    // Widest block first, so the first size that fits is the largest.
    for (int across = kLargestDefault; across > 1; --across) {
      const WindowSize size = ofBlock(across);
      if (size.w <= roomW && size.h <= roomH) return size;
    }
    return ofBlock(1);
  }
  if (!known) return ofScale(3);
  // On 1920x1080 the room is 1728x972 and min(5, 4) = 4, which opens 1280x960; a tiny desktop
  // still gets 1.
  return ofScale(std::clamp(std::min(roomW / kAspectWidth, roomH / kAspectHeight), 1, kLargestDefault));
}

}  // namespace host::sdl
