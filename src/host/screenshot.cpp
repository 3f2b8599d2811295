/*
 * Saves RGB pixels as a PNG in the working directory, named after the local time, and returns that
 * name, or an empty string on failure.
 */
#include "host/screenshot.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/png.h"

namespace host {

std::string saveScreenshot(const std::uint8_t* rgb, int width, int height, std::string* error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 100; ++n) {
    std::string name = std::string("screenshot-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    std::string why;
    if (writeNewPngRgb(name, rgb, width, height, &why)) return name;
    // Only a name already taken moves on to the next suffix, -2 up to -100.
    if (why != std::strerror(EEXIST)) {
      if (error) *error = name + ": " + why;
      return "";
    }
  }
  if (error) *error = "every screenshot name for this second is taken";
  return "";
}

}  // namespace host
