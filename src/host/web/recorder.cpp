// The page records nothing: a browser has its own ways to capture a tab.
#include "host/recorder.h"

namespace host {

bool startRecording(const std::string&, int, int, std::string* error) {
  if (error) *error = "recording is not available in the browser";
  return false;
}

void finishRecording() {}

std::string findFfmpeg() { return {}; }

}  // namespace host
