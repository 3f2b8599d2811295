// Devices paced by the clock: the silent device (real time) and the sink device (virtual time).
#include "kit/host_seam.h"
#include "kit/runtime/device.h"

namespace kit {
namespace {

class SilentDevice final : public Device {
 public:
  // Nothing is heard, but time still passes: startFrame is the stream frame that falls at clock
  // time start. Runtime::checkDevice relies on this to carry a stream on from the frame where a
  // failed device stopped.
  SilentDevice(const OutputFormat& format, host::Nanos start, std::int64_t startFrame, std::int64_t ahead)
      : format_(format), start_(start), startFrame_(startFrame), ahead_(ahead) {}
  const char* name() const override { return "silence"; }
  const OutputFormat& format() const override { return format_; }
  std::int64_t framesTaken(host::Nanos now) override {
    // Held at startFrame_ until the clock passes start_. With start frame 1000 at 48000 Hz, half a
    // second later gives 1000 + 24000 = 25000.
    return startFrame_ + (now > start_ ? nanosToFrames(now - start_, format_.rate) : 0);
  }
  // The runtime passes a twentieth of the rate as the lead, so at 44100 Hz the target stays 2205
  // frames in front of the play position.
  std::int64_t mixTarget(host::Nanos now) override { return framesTaken(now) + ahead_; }
  host::Nanos timeOfFrame(std::int64_t frame) override {
    return start_ + framesToNanos(frame - startFrame_, format_.rate);
  }
  // Makes Runtime::fill skip the mixing and only count frames on; the ticks still run, so sync
  // events keep their times.
  bool wantsAudio() override { return false; }
  void write(const std::int16_t*, std::size_t) override {}
  bool failed() override { return false; }

 private:
  OutputFormat format_;
  host::Nanos start_;
  std::int64_t startFrame_;
  std::int64_t ahead_;
};

// Virtual time: the stream lines up with the clock from 0, so a recording's sound and picture agree.
class SinkDevice final : public Device {
 public:
  explicit SinkDevice(const OutputFormat& format) : format_(format) {}
  const char* name() const override { return "sink"; }
  const OutputFormat& format() const override { return format_; }
  std::int64_t framesTaken(host::Nanos now) override { return nanosToFrames(now, format_.rate); }
  std::int64_t mixTarget(host::Nanos now) override {
    const host::AudioSink* sink = host::audioSink();
    // The sink is looked up on each call rather than kept, and without one there is no lead.
    return framesTaken(now) + (sink ? sink->leadFrames() : 0);
  }
  host::Nanos timeOfFrame(std::int64_t frame) override { return framesToNanos(frame, format_.rate); }
  // Sound heard later is mixed all the same, so the voices are where the whole run has them.
  bool wantsAudio() override { return host::audioSink() != nullptr || host::soundLater(); }
  void write(const std::int16_t* samples, std::size_t frames) override {
    host::AudioSink* sink = host::audioSink();
    // Reached when wantsAudio is true only because sound comes later: the voices have been
    // rendered and moved on, and the samples are dropped.
    if (!sink) return;
    if (sink->channels() == format_.channels) {
      sink->write(samples, frames);
      return;
    }
    // The sink wants the other channel count: convert in small pieces.
    std::int16_t converted[512];
    const std::size_t step = 256;
    // Goes in steps of 256 frames because converted holds 512 samples, enough for 256 stereo
    // frames. A write of 600 frames goes out as 256, 256 and 88.
    for (std::size_t done = 0; done < frames; done += step) {
      const std::size_t n = frames - done < step ? frames - done : step;
      if (format_.channels == 2) {
        // Offsets into stereo input count two samples a frame, hence 2 * done; the mono branch
        // below uses done alone.
        downmixToMono(samples + 2 * done, n, converted);
      } else {
        // Mono to stereo: the one sample goes to both channels.
        for (std::size_t i = 0; i < n; ++i) converted[2 * i] = converted[2 * i + 1] = samples[done + i];
      }
      sink->write(converted, n);
    }
  }
  bool failed() override { return false; }

 private:
  OutputFormat format_;
};

// A device that joins a stream under way (the clock went from virtual to real time).
class ShiftedDevice final : public Device {
 public:
  // Takes ownership of the device and translates between its frame count, which begins at 0, and
  // the stream's.
  ShiftedDevice(std::unique_ptr<Device> device, std::int64_t firstFrame)
      : device_(std::move(device)), first_(firstFrame) {}
  const char* name() const override { return device_->name(); }
  const OutputFormat& format() const override { return device_->format(); }
  // Frame counts coming out of the device have first_ added, while frames going in have it taken
  // off in timeOfFrame. With first_ at 96000, stream frame 96480 is the device's frame 480. Mixing
  // the two scales would shift the sync callbacks against the sound.
  std::int64_t mixTarget(host::Nanos now) override { return first_ + device_->mixTarget(now); }
  std::int64_t framesTaken(host::Nanos now) override { return first_ + device_->framesTaken(now); }
  host::Nanos timeOfFrame(std::int64_t frame) override { return device_->timeOfFrame(frame - first_); }
  bool wantsAudio() override { return device_->wantsAudio(); }
  // Passed through so that Runtime::kitThreadMain can release the clock from the moment the inner
  // device took its first frames.
  std::optional<host::Nanos> firstFramesStamp() override { return device_->firstFramesStamp(); }
  void write(const std::int16_t* samples, std::size_t frames) override { device_->write(samples, frames); }
  bool failed() override { return device_->failed(); }
  void close() override { device_->close(); }

 private:
  std::unique_ptr<Device> device_;
  std::int64_t first_;
};

}  // namespace

std::unique_ptr<Device> startDeviceAt(std::unique_ptr<Device> device, std::int64_t firstFrame) {
  // At frame 0 both counts agree, so the device is returned without a wrapper.
  if (firstFrame == 0) return device;
  return std::make_unique<ShiftedDevice>(std::move(device), firstFrame);
}

std::unique_ptr<Device> makeSilentDevice(const OutputFormat& format, host::Nanos start, std::int64_t startFrame,
                                         std::int64_t ahead) {
  return std::make_unique<SilentDevice>(format, start, startFrame, ahead);
}

std::unique_ptr<Device> makeSinkDevice(const OutputFormat& format) { return std::make_unique<SinkDevice>(format); }

}  // namespace kit
