#pragma once
// The kit's output devices: the platform's audio output (host/audio_device.h), and two paced by
// the clock that the kit makes itself.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/host_seam.h"

namespace kit {

using Device = host::AudioDevice;
using OutputFormat = host::AudioFormat;
using host::framesToNanos;
using host::nanosToFrames;

// Stereo frames to mono: each frame the mean of its two channels.
inline void downmixToMono(const std::int16_t* stereo, std::size_t frames, std::int16_t* mono) {
  for (std::size_t i = 0; i < frames; ++i)
    mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
}

// Heard frames follow the clock from (`start`, `startFrame`) on; keeps `ahead` frames mixed ahead.
std::unique_ptr<Device> makeSilentDevice(const OutputFormat& format, host::Nanos start, std::int64_t startFrame,
                                         std::int64_t ahead);
// `device` taking the stream from frame `firstFrame` on: its own frame 0 is that stream frame.
std::unique_ptr<Device> startDeviceAt(std::unique_ptr<Device> device, std::int64_t firstFrame);
// Virtual time: frame f is heard at clock time f / rate; the audio goes into host::audioSink().
std::unique_ptr<Device> makeSinkDevice(const OutputFormat& format);

}  // namespace kit
