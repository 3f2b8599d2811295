// The browser runs no other programs, so the capture pipeline's pipes to them never open there
// (the page refuses recording); its call that hands pages to such a pipe links against this,
// which moves nothing.
#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>

extern "C" ssize_t vmsplice(int, const struct iovec*, size_t, unsigned) {
  errno = ENOSYS;
  return -1;
}
