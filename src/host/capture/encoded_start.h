#pragma once
// The start of a recording encoded through ffmpeg, apart from the recorder so that a system whose
// build has no encoder (src/host/capture/windows/) says why in its place.
#include <memory>
#include <string>

#include "host/capture/child_process.h"
#include "host/capture/recorder.h"
#include "host/capture/recording_target.h"

namespace host {

// The encoded recording of `settings` into `output`, checked and started; nullptr with `error`
// when ffmpeg cannot write the container, the check was stopped, or the parts cannot be made.
std::unique_ptr<RecordingTarget> startEncoded(const RecordSettings& settings, const std::string& output,
                                              StopCount stopCount, std::string* error);

}  // namespace host
