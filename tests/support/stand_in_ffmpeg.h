#pragma once
// A stand-in for ffmpeg: a shell script that does `encode` before the picture step (the one
// reading the frames from its standard input), `mux` before the final step (the one copying the
// picture) and `readBack` before the read-back of the file made, then runs the real ffmpeg ($FF).
// The steps are shell commands, which may end the script or exec "$FF" "$@" themselves.
#include <filesystem>
#include <fstream>
#include <string>

#include "host/capture/recorder.h"

namespace testing_support {

// Writes the script as `dir`/ffmpeg and returns its path. With `inCheck` false the steps of the
// check before the show (in a afterglow-probe-* folder) run as they are.
inline std::string standInFfmpeg(const std::string& dir, const std::string& encode, const std::string& mux,
                                 bool inCheck = true, const std::string& readBack = ":") {
  const std::string path = dir + "/ffmpeg";
  std::ofstream(path) << "#!/bin/sh\n"
                      << "FF=" << host::findFfmpeg() << "\n"
                      << (inCheck ? "" : "case \"$*\" in *afterglow-probe-*) exec \"$FF\" \"$@\" ;; esac\n")
                      << "case \"$*\" in\n"
                      << "  *pipe:0*) " << encode << " ;;\n"
                      << "  *'-c:v copy'*) " << mux << " ;;\n"
                      << "  *'-f null'*) " << readBack << " ;;\n"
                      << "esac\n"
                      << "exec \"$FF\" \"$@\"\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace testing_support
