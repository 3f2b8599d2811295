// Windows has no encoded recording yet: the encoder's helpers are run in process groups, watched
// through /proc and fed pipes by reference, none of which Windows has. An ffmpeg.exe on the PATH
// is found, and a name with an extension is then refused in words before the show starts (the
// program exits with status 2); without one the recording is the raw files, as on any system
// without ffmpeg.
#include "host/capture/encoded_start.h"

#include <windows.h>

#include "host/os/wide.h"

namespace host {

std::unique_ptr<RecordingTarget> startEncoded(const RecordSettings& settings, const std::string&, StopCount,
                                              std::string* error) {
  *error = "recording into " + settings.file +
           " through ffmpeg is not available on Windows; a name without an extension records the raw picture and "
           "sound (NAME.y4m and NAME.wav)";
  return nullptr;
}

std::string findFfmpeg() {
  wchar_t found[MAX_PATH];
  const DWORD n = SearchPathW(nullptr, L"ffmpeg.exe", nullptr, MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH ? os::narrow(std::wstring(found, n)) : "";
}

}  // namespace host
