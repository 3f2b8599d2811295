// The browser has no recorder: it cannot start the encoder's programs, and a recording would
// grow in the tab's memory where nothing can save it. The page refuses the option before the
// program runs; should a recording be asked for anyway, it is refused here.
#include "host/capture/recorder.h"

namespace host {

bool startRecording(const RecordSettings&, std::string* error) {
  if (error) *error = "recording is not available in the browser: record with the native program";
  return false;
}
bool finishRecording() { return true; }
void recordingStopping() {}

}  // namespace host
