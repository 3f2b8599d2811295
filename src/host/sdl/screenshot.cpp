/*
 * Saves a picture by writing a temporary PNG, then moving it to a local-time name that is still
 * free; the caller learns the outcome from the returned name or the error text.
 */
#include "host/sdl/screenshot.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/capture/png.h"
#include "host/os/files.h"
#include "host/os/local_time.h"

namespace host {

// The picture is written under a name of its own first, so the screenshot's name only ever
// stands for a whole file.
std::string saveScreenshot(const std::uint8_t* rgb, int width, int height, std::string* error) {
  const std::string partial = ".screenshot-" + std::to_string(os::processId()) + ".partial.png";
  std::string why;
  if (!writeNewPngRgb(partial, rgb, width, height, &why)) {
    if (error) *error = "cannot write " + partial + " in the current directory: " + why;
    return "";
  }
  const std::time_t now = std::time(nullptr);
  const std::tm local = os::localTime(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // A taken name (EEXIST) leads to the next suffix: the first try has none, the second ends in -2
  // and the last in -100. Any other error ends the search.
  for (int n = 1; n <= 100; ++n) {
    const std::string name = std::string("screenshot-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    const int err = os::renameNoReplace(partial, name);
    if (err == 0) return name;
    if (err != EEXIST) {
      if (error) *error = "cannot name it " + name + ": " + std::strerror(err);
      break;
    }
  }
  // Still empty means the loop recorded no rename error, so the caller's string must be empty on
  // entry.
  if (error && error->empty()) *error = "every screenshot name for this second is taken";
  os::removeFile(partial);
  return "";
}

}  // namespace host
