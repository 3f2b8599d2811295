/*
 * Routes fatal errors to an installed handler; with none, or if it returns, prints the message and
 * exits.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
FatalExit installedExit = nullptr;
}  // namespace

void setFatalExit(FatalExit exit) { installedExit = exit; }

void fatalExit(const char* message) {
  if (installedExit) installedExit(message);
  std::fprintf(stderr, "%s\n", message);
  std::exit(static_cast<unsigned char>(message[0]));
}
