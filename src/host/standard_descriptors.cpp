#include "host/standard_descriptors.h"

#include <unistd.h>

#include "host/os/files.h"

namespace host {

void openClosedStandardDescriptors() {
  os::ignoreFileSizeLimitSignal();
  for (int fd = 0; fd <= 2; ++fd) {
    if (os::descriptorOpen(fd)) continue;
    // The lowest free descriptor is `fd` itself: the ones below it are open by now.
    const int opened = os::openNullDevice(fd != 0);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  os::useBinaryStandardDescriptors();
}

}  // namespace host
