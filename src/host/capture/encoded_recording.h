#pragma once
// A recording encoded through ffmpeg in two steps. While the show runs the encoder turns the
// frames into FILE.PID.video.mkv beside the output and the sound goes to FILE.PID.audio.wav (the
// parts); at the end both are put into the container the output's extension names (the final
// step), and the parts are removed once the file holds them. Whatever goes wrong, what was
// recorded is either in the output or in the parts, which the finish then names.
#include <memory>
#include <string>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/chunked_encoding.h"
#include "host/capture/encoder_settings.h"
#include "host/capture/frame_feed.h"
#include "host/capture/helper_wait.h"
#include "host/capture/recording_target.h"
#include "host/capture/video_frames.h"

namespace host {

class EncodedRecording : public RecordingTarget {
 public:
  EncodedRecording();
  // Makes the parts beside `output` (a regular file or nothing yet) and starts the encoder.
  // False, with `error`, when it cannot; nothing is left behind then.
  bool start(const EncoderSettings& encoding, const std::string& output, int sampleRate, std::string* error);
  bool writeFrame(const std::uint8_t* rgb) override;
  AudioSink& sound() override { return soundOut_; }
  RecordingEnd finish(StopCount stops) override;
  void describe(const FileMetadata& metadata, const std::vector<std::uint8_t>& coverRgb) override;
  // How long the helpers may go without a sign of life, and have to end once asked.
  void setLimits(const HelperLimits& limits);
  // How many encoders side by side a chosen size takes (before start); 0: one per processor.
  void setEncoders(int encoders) { encoders_ = encoders; }

 private:
  // The sound goes to its part and, when the picture part takes it too (soundJoinedIn), to the
  // joiner.
  class SoundOut : public AudioSink {
   public:
    explicit SoundOut(WavFile& wav) : wav_(wav) {}
    int sampleRate() const override { return wav_.sampleRate(); }
    int channels() const override { return wav_.channels(); }
    void write(const std::int16_t* samples, std::size_t frames) override;
    ChunkedEncoding* joined = nullptr;

   private:
    WavFile& wav_;
  };

  // The stages of the finish. The encoder ends (false: it was stopped on the way); the final
  // step puts the parts into the output (false: it failed); or the parts are kept and named.
  bool finishEncoder(StopCount stops);
  bool finalStep(StopCount stops);
  // The metadata and cover files beside the output for the final step; false when they cannot be written.
  bool writeDescription(std::string* error);
  // A file made by the final step holds a picture and a sound that read through to the end and
  // is as long as what was recorded. False, with why not, when it does not.
  bool playsWhole(const std::string& path, StopCount stops, std::string* why);
  RecordingEnd keepParts();
  void removeParts();

  EncoderSettings encoding_;
  std::string output_, partialPath_, metadataPath_, coverPath_;
  bool described_ = false;
  FileMetadata metadata_;
  std::vector<std::uint8_t> coverRgb_;
  StopGrace stopGrace_;                       // every wait's after a stop (before the helpers)
  ChildProcess encoder_;                      // one encoder of every frame, or
  std::unique_ptr<ChunkedEncoding> chunked_;  // encoders side by side (encodesInChunks)
  std::unique_ptr<FrameFeed> feed_;           // the single encoder's frames
  HelperLimits limits_;
  int encoders_ = 0;
  InputWrite encoderGivenUp_ = InputWrite::Written;  // Hung or Stopped: a write gave up on it
  std::string detail_;  // what ffmpeg said
  SoundOut soundOut_{wav_};
};

// The check before the show: the same two steps with the same settings, on a few frames in a
// temporary folder (under $TMPDIR), so that a recording that passes it can be finished. False,
// with which step failed and how in `error` and the last line ffmpeg said in `said`, when it
// cannot; nothing is left behind either way.
bool encodingWorks(const EncoderSettings& encoding, int sampleRate, StopCount stops, std::string* error,
                   std::string* said = nullptr);
// The last line of `text` that says something, without ffmpeg's "[muxer @ 0x...] " before it.
std::string lastLine(const std::string& text);

}  // namespace host
