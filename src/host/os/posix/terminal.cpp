/*
 * Asks the system about terminals through isatty, ioctl and fstat.
 */
#include "host/os/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::os {

bool isTerminal(int fd) { return isatty(fd) == 1; }

int terminalColumns(int fd) {
  winsize size{};
  // A terminal whose size was never set reports 0 columns, which counts as unknown.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

bool sameTerminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace host::os
