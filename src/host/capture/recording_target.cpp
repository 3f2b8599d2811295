/*
 * Checks where a recording may be written, counts its frames and words what is said about it.
 * resolveRecordingOutput() turns the path asked for into the one really written, or an error text;
 * frameWritten() is where a target's frame count and its sound's state meet; the remaining
 * functions only format numbers.
 */
#include "host/capture/recording_target.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/files.h"

namespace host {
namespace {

const char* kindOf(os::FileKind kind) {
  switch (kind) {
    case os::FileKind::Folder: return "a folder";
    case os::FileKind::Fifo: return "a FIFO";
    case os::FileKind::CharDevice:
    case os::FileKind::BlockDevice: return "a device";
    case os::FileKind::Socket: return "a socket";
    default: return "not a regular file";
  }
}

}  // namespace

bool RecordingTarget::frameWritten() {
  ++frames_;
  // WavFile::write() returns nothing, so a sound failure comes to light here, at the next frame.
  // The frame is counted even then.
  if (wav_.failed()) fail("writing the sound failed");
  return failure_.empty();
}

bool resolveRecordingOutput(const std::string& path, std::string* resolved, std::string* error) {
  os::FileStatus st;
  // With false a link is reported as Link, which the branch below relies on.
  if (!os::fileStatus(path, &st, false)) {
    // Only a name that does not exist yet is free to use; another error, such as a folder that may
    // not be searched, refuses the path.
    if (errno != ENOENT) {
      *error = "cannot record into " + path + ": " + std::strerror(errno);
      return false;
    }
    *resolved = path;
    return true;
  }
  *resolved = path;
  if (st.kind == os::FileKind::Link) {
    const std::string target = os::resolvedPath(path);
    // This overwrites st with the target's status, so the Regular check below judges the file and
    // not the link.
    if (target.empty() || !os::fileStatus(target, &st)) {
      *error = "cannot record into " + path + ": it is a link to nothing";
      return false;
    }
    *resolved = target;
  }
  if (st.kind != os::FileKind::Regular) {
    *error = "cannot record into " + path + ": it is " + kindOf(st.kind) + "; give the name of a file";
    return false;
  }
  return true;
}

std::string sizeText(double bytes) {
  char text[32];
  if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);  // the nearest
  return text;
}

std::string recordedLine(const std::string& name, double seconds, int width, int height, double bytes) {
  // Rounded once, before the split, so that a carry reaches the minutes: 59.96 s is 600 tenths and
  // reads 1:00.0, not 0:60.0.
  const long tenths = std::lround(seconds * 10);
  const long minutes = tenths / 600, hours = minutes / 60;
  char length[48];
  if (hours > 0)
    std::snprintf(length, sizeof length, "%ld:%02ld:%02ld.%ld", hours, minutes % 60, tenths / 10 % 60, tenths % 10);
  else
    std::snprintf(length, sizeof length, "%ld:%02ld.%ld", minutes, tenths / 10 % 60, tenths % 10);
  return "Recorded " + name + ": " + length + ", " + std::to_string(width) + "x" + std::to_string(height) + ", " +
         sizeText(bytes);
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace host
