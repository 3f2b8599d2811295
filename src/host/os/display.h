#pragma once
// Whether a window system may be there to open a window on, told before any library looks.
namespace host::os {

// POSIX systems: a display is named (DISPLAY or WAYLAND_DISPLAY); Windows: its desktop.
bool displayNamed();

}  // namespace host::os
