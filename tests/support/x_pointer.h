#pragma once
// Whether the X server shows the mouse pointer where it is now (the X fixes extension hands out
// the cursor image): a hidden pointer is an image without one opaque pixel.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <optional>
#include <string>

namespace testing_support {

inline std::optional<bool> pointerShown(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return std::nullopt;
  std::optional<bool> shown;
  if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
    shown = false;
    for (int i = 0; i < image->width * image->height; ++i) shown = *shown || (image->pixels[i] >> 24) != 0;
    XFree(image);
  }
  XCloseDisplay(x);
  return shown;
}

}  // namespace testing_support
