/*
 * Puts the wait on poll and turns its result into a Wait value.
 */
#include "host/os/descriptor_wait.h"

#include <poll.h>

#include <cerrno>
#include <climits>

namespace host::os {

Wait waitForDescriptor(int fd, bool output, int timeoutMs) {
  pollfd p{fd, static_cast<short>(output ? POLLOUT : POLLIN), 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready > 0) return Wait::Ready;
  if (ready == 0) return Wait::TimedOut;
  // A signal handler ends poll with EINTR even when it was installed with SA_RESTART.
  return errno == EINTR ? Wait::Interrupted : Wait::Unsupported;
}

std::size_t pipeAtomicWrite() { return PIPE_BUF; }

}  // namespace host::os
