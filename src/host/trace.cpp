/*
 * Writes time-stamped lines to logs named by environment variables and passes phases on to a
 * listener. Each trace function opens its log at its first call and keeps the result, so a log
 * that was refused or not named is not tried again. The phase listener is called with or without a
 * log.
 */
#include "host/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/os/files.h"

namespace host {

std::FILE* openLogFile(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path || !*path) return nullptr;
  auto refuse = [&](const char* why) -> std::FILE* {
    std::fprintf(stderr, "afterglow: %s=%s: %s, no log written\n", variable, path, why);
    return nullptr;
  };
  // Looked at before it is opened: opening a device can do things of its own.
  os::FileStatus st;
  if (os::fileStatus(path, &st) && st.kind != os::FileKind::Regular) return refuse("not a regular file");
  const int fd = os::openFile(path, os::OpenAs::Log);
  if (fd < 0) return refuse(std::strerror(errno));
  // Checked again on the descriptor, since the path may have come to name something else in
  // between.
  if (!os::openFileStatus(fd, &st) || st.kind != os::FileKind::Regular) {
    close(fd);
    return refuse("not a regular file");
  }
  // On success the stream owns the descriptor; on failure it must be closed here.
  std::FILE* file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

namespace {

void logLine(std::FILE* log, const char* text) {
  if (!log) return;
  std::fprintf(log, "%.6f %s\n", static_cast<double>(now()) / kSecond, text);
  // Flushed line by line, so the log is current while the show still runs.
  std::fflush(log);
}

}  // namespace

namespace {
void (*phaseListener)(const char*) = nullptr;
}  // namespace

void setPhaseListener(void (*listener)(const char*)) { phaseListener = listener; }

void tracePhase(const char* name) {
  static std::FILE* log = openLogFile("DEMO_PHASE_LOG");
  logLine(log, name);
  if (phaseListener) phaseListener(name);
}

void traceSync(unsigned value) {
  static std::FILE* log = openLogFile("DEMO_SYNC_LOG");
  if (!log) return;
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  logLine(log, text);
}

}  // namespace host
