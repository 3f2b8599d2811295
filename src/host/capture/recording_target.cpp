/*
 * Holds what the kinds of recording share: counting frames while watching the sound, settling
 * which file an output name stands for, and wording sizes and times for messages.
 */
#include "host/capture/recording_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// The frame counts even when the sound has failed, so frames() and seconds() still cover it.
bool RecordingTarget::frameWritten() {
  ++frames_;
  if (wav_.failed()) fail("writing the sound failed");
  return failure_.empty();
}

bool resolveRecordingOutput(const std::string& path, std::string* resolved, std::string* error) {
  struct stat st {};
  // lstat sees the link itself; stat would follow it and make a dangling link look like a free
  // name.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = "cannot record into " + path + ": " + std::strerror(errno);
      return false;
    }
    *resolved = path;
    return true;
  }
  *resolved = path;
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (!realpath(path.c_str(), target) || stat(target, &st) != 0) {
      *error = "cannot record into " + path + ": it is a link to nothing";
      return false;
    }
    *resolved = target;
  }
  // For a link, st now describes its target, so a link to a folder is refused too.
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot record into " + path + ": it is " + kindOf(st.st_mode) + "; give the name of a file";
    return false;
  }
  return true;
}

std::string sizeText(double bytes) {
  char text[32];
  // Adding half before %.0f rounds a started megabyte up: 41.2e6 bytes gives 41.7, shown as 42 MB.
  if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6 + 0.5);
  return text;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace host
