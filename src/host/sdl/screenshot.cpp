#include "host/sdl/screenshot.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/capture/png.h"

namespace host {
namespace {

// Gives `from` the name `to` unless something has that name already (EEXIST then).
int renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails the same way on a taken name.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace

// The picture is written under a name of its own first, so the screenshot's name only ever
// stands for a whole file.
std::string saveScreenshot(const std::uint8_t* rgb, int width, int height, std::string* error) {
  const std::string partial = ".screenshot-" + std::to_string(getpid()) + ".partial.png";
  std::string why;
  if (!writeNewPngRgb(partial, rgb, width, height, &why)) {
    if (error) *error = "cannot write " + partial + " in the current directory: " + why;
    return "";
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 100; ++n) {
    const std::string name = std::string("screenshot-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    const int err = renameNoReplace(partial, name);
    if (err == 0) return name;
    if (err != EEXIST) {
      if (error) *error = "cannot name it " + name + ": " + std::strerror(err);
      break;
    }
  }
  if (error && error->empty()) *error = "every screenshot name for this second is taken";
  unlink(partial.c_str());
  return "";
}

}  // namespace host
