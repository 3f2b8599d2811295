/*
 * Looks only at the environment; a variable set to an empty string counts as absent.
 */
#include "host/os/display.h"

#include <cstdlib>

namespace host::os {

bool displayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace host::os
