#include "host/capture/encoded_recording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/capture/png.h"
#include "host/capture/output_file.h"
#include "host/capture/usable_processors.h"
#include "host/os/files.h"
#include "host/os/folders.h"
#include "host/pc/machine.h"

namespace host {
namespace {

// A part of the recording, made here and nowhere else: a name already taken is refused.
bool createPart(const std::string& path, std::string* error) {
  const int fd = os::openFile(path, os::OpenAs::NewFile);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

long long fileSize(const std::string& path) {
  os::FileStatus status;
  return os::fileStatus(path, &status) ? static_cast<long long>(status.size) : -1;
}

// Takes the place of a null stop count in finish, so the steps after it have a function to call.
int noStops() { return 0; }

// A stop request that ended the show came at the machine's moment for it; one during the finish
// counts from when a wait saw it.
std::chrono::steady_clock::time_point showStopAt() {
  return stopRequested() ? stopRequestedAt() : std::chrono::steady_clock::time_point::max();
}

}  // namespace

EncodedRecording::EncodedRecording() : stopGrace_(showStopAt) { limits_.shared = &stopGrace_; }

void EncodedRecording::setLimits(const HelperLimits& limits) {
  limits_ = limits;
  limits_.shared = &stopGrace_;
}

bool EncodedRecording::start(const EncoderSettings& encoding, const std::string& output, int sampleRate,
                             std::string* error) {
  encoding_ = encoding;
  output_ = output;
  fps_ = encoding.fps;
  const std::string tag = "." + std::to_string(os::processId());
  videoPath_ = nameBeside(output, tag + ".video.mkv");
  audioPath_ = nameBeside(output, tag + ".audio.wav");
  partialPath_ = nameBeside(output, tag + ".partial" + encoding.extension);
  metadataPath_ = output + tag + ".metadata.txt";
  coverPath_ = output + tag + ".cover.png";
  if (!createPart(videoPath_, error)) return false;
  if (!createPart(audioPath_, error) || !wav_.open(audioPath_, sampleRate, 2, error)) {
    removeParts();
    return false;
  }
  // A reader that went away must not kill the show with SIGPIPE; the write fails instead.
  os::ignoreBrokenPipeSignal();
  bool started = false;
  if (encodesInChunks(encoding)) {
    // As many encoders as processors the program may use: each takes one.
    const int encoders = encoders_ > 0 ? encoders_ : std::clamp(usableProcessors(), 1, 32);
    chunked_ = std::make_unique<ChunkedEncoding>();
    started = chunked_->start(encoding, videoPath_, encoders, stops_, limits_, soundJoinedIn(encoding) ? sampleRate : 0);
    if (started && chunked_->takesSound()) soundOut_.joined = chunked_.get();
  } else {
    feed_ = std::make_unique<FrameFeed>(encoding.width, encoding.height);
    started = encoder_.start(encoderCommand(encoding, videoPath_), true, false, encoderEnvironment());
  }
  if (!started) {
    soundOut_.joined = nullptr;
    chunked_.reset();
    *error = "cannot start " + encoding.ffmpeg;
    wav_.close(nullptr);
    removeParts();
    return false;
  }
  return true;
}

// The WAV part gets the sound even when the joiner does too, so finalStep can still mux from it if
// the joined part turns out incomplete.
void EncodedRecording::SoundOut::write(const std::int16_t* samples, std::size_t frames) {
  wav_.write(samples, frames);
  if (joined) joined->takeSound(samples, frames);
}

bool EncodedRecording::writeFrame(const std::uint8_t* rgb) {
  if (!failure_.empty()) return false;
  const InputWrite written = chunked_ ? chunked_->write(rgb) : feed_->send(encoder_, rgb, stops_, limits_);
  switch (written) {
    case InputWrite::Written: return frameWritten();
    case InputWrite::Closed: {
      if (chunked_) {
        fail(chunked_->problem());
        return false;
      }
      // It closed its input, so it is ending: how it ended is what happened.
      const ChildExit exit = encoder_.wait(stops_, limits_);
      fail(frames_ == 0 ? "the encoder ended before it took the first frame (" + exitText(exit) + ")"
                        : "the encoder ended after " + secondsText(seconds()) + " (" + exitText(exit) + ")");
      return false;
    }
    case InputWrite::Hung:
    case InputWrite::Stopped:
      encoderGivenUp_ = written;
      fail("the encoder stopped taking frames");
      return false;
  }
  return false;
}

void EncodedRecording::removeParts() {
  os::removeFile(videoPath_);
  os::removeFile(audioPath_);
  os::removeFile(metadataPath_);
  os::removeFile(coverPath_);
}

void EncodedRecording::describe(const FileMetadata& metadata, const std::vector<std::uint8_t>& coverRgb) {
  described_ = true;
  metadata_ = metadata;
  coverRgb_ = coverRgb;
}

bool EncodedRecording::writeDescription(std::string* error) {
  const std::string text = metadataText(metadata_, seconds());
  const int fd = os::openFile(metadataPath_, os::OpenAs::NewFile);
  bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<long>(text.size());
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    *error = "cannot write " + metadataPath_;
    return false;
  }
  if (coverRgb_.size() != std::size_t{kDisplayBytes} * 3 || !takesCover(encoding_)) return true;
  // The title picture at 4:3 in whole blocks of 5x6 pixels (the monitor's tall pixels).
  constexpr int kBlockW = 5, kBlockH = 6, kW = 320 * kBlockW, kH = 200 * kBlockH;
  std::vector<std::uint8_t> big(std::size_t{kW} * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      std::copy_n(&coverRgb_[(std::size_t(y / kBlockH) * 320 + std::size_t(x / kBlockW)) * 3], 3,
                  &big[(std::size_t(y) * kW + std::size_t(x)) * 3]);
  return writeNewPngRgb(coverPath_, big.data(), kW, kH, error);
}

bool EncodedRecording::finishEncoder(StopCount stops) {
  // One that took no frames for a while is not waited for again.
  const HelperLimits limits = limitsAfter(encoderGivenUp_, limits_);
  ChildExit exit;
  if (chunked_) {
    exit = chunked_->finish(stops, limits, encoderGivenUp_ != InputWrite::Written);
    if (!chunked_->problem().empty()) fail(chunked_->problem());
    detail_ = chunked_->errors();
  } else {
    encoder_.closeInput();
    exit = encoder_.wait(stops, limits);
    detail_ = encoder_.errors();
  }
  if (!exit.ok() && exit.how != ChildExit::NotRunning) fail(stepFailure("the encoder", exit));
  return exit.how != ChildExit::EndedOnStop;
}

bool EncodedRecording::finalStep(StopCount stops) {
  // The part took the whole sound after the whole picture: it is the file, read back and renamed
  // (a stream copy of the picture into the container would write it all again), unless it is to
  // be described: the chapters are known only now, and so it is copied once with them.
  const bool soundInPart = chunked_ && chunked_->soundWhole() && failure_.empty();
  if (soundInPart && !described_) {
    std::string why;
    if (!playsWhole(videoPath_, stops, &why) || !os::replaceFile(videoPath_, output_)) {
      fail(why.empty() ? "the final step failed" : "the final step made a file that does not play: " + why);
      return false;
    }
    return true;
  }
  MuxInputs inputs{videoPath_, soundInPart ? "" : audioPath_, "", ""};
  // A description that cannot be written is left out: the recording matters more.
  std::string unwritten;
  if (described_ && writeDescription(&unwritten)) {
    inputs.metadata = metadataPath_;
    if (fileSize(coverPath_) >= 0) inputs.cover = coverPath_;
  }
  ChildProcess mux;
  ChildExit exit;
  if (mux.start(muxCommand(encoding_, inputs, partialPath_), false)) exit = mux.wait(stops, limits_);
  // Only the final step reads them; whatever became of it, they go.
  os::removeFile(metadataPath_);
  os::removeFile(coverPath_);
  if (detail_.empty()) detail_ = mux.errors();
  if (!exit.ok()) {
    os::removeFile(partialPath_);
    fail(stepFailure("the final step", exit));
    return false;
  }
  std::string why;
  if (!playsWhole(partialPath_, stops, &why) || !os::replaceFile(partialPath_, output_)) {
    os::removeFile(partialPath_);
    fail(why.empty() ? "the final step failed" : "the final step made a file that does not play: " + why);
    return false;
  }
  return true;
}

// Copies both streams to ffmpeg's null output, which reads them without decoding; a missing
// picture or sound stream fails the mapping. The length is compared only when nothing failed
// earlier, since a recording cut short may hold less: of 100 s recorded, 99.6 s passes and 99.4 s
// does not.
bool EncodedRecording::playsWhole(const std::string& path, StopCount stops, std::string* why) {
  if (fileSize(path) <= 0) {
    *why = "it is empty";
    return false;
  }
  // Every packet of a picture and a sound stream read through to the end; the time reached is
  // the file's length.
  ChildProcess check;
  ChildExit exit;
  const std::vector<std::string> args = {encoding_.ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + path,
                                         "-map", "0:v:0", "-map", "0:a:0", "-c", "copy", "-f", "null",
                                         "-progress", "pipe:2", "-"};
  if (check.start(args, false)) exit = check.wait(stops, limits_);
  const std::string said = check.errors(4000);
  // Progress goes to the same pipe as the error messages and is reported repeatedly, so the last
  // report counts. The 12 skips the key itself, and microseconds become seconds: 2500000 gives
  // 2.5.
  const auto at = said.rfind("out_time_us=");
  const double length = at == std::string::npos ? -1 : std::atof(said.c_str() + at + 12) / 1e6;
  if (!exit.ok() || said.find("progress=end") == std::string::npos || length < 0) {
    const auto progress = said.find("frame=");
    *why = exit.how == ChildExit::Exited || exit.how == ChildExit::Signalled ? "ffmpeg cannot read it"
                                                                              : stepFailure("reading it back", exit);
    // The progress report starts at "frame=", so only the messages before it are kept.
    if (detail_.empty()) detail_ = said.substr(0, progress == std::string::npos ? said.size() : progress);
    return false;
  }
  // A picture that came through whole is as long as what was recorded, within a frame's rounding.
  if (failure_.empty() && length < seconds() - 0.5) {
    *why = "it holds " + secondsText(length) + " of the " + secondsText(seconds()) + " recorded";
    return false;
  }
  return true;
}

RecordingEnd EncodedRecording::keepParts() {
  RecordingEnd end;
  end.ok = false;
  end.detail = detail_;
  const std::string start = "afterglow: the recording " + output_ + " could not be finished (" + failure_ + "); ";
  if (fileSize(videoPath_) > 0) {
    end.message = start + "what was recorded of its first " + secondsText(seconds()) + " is kept in " + videoPath_ +
                  " (picture) and " + audioPath_ + " (sound)";
  } else {
    os::removeFile(videoPath_);
    // At a chosen size the joiner writes the picture part.
    end.message = start + (chunked_ ? "the joiner" : "the encoder") + " wrote no picture; the sound of its first " +
                  secondsText(seconds()) +
                  " is kept in " + audioPath_;
  }
  return end;
}

RecordingEnd EncodedRecording::finish(StopCount stops) {
  if (!stops) stops = noStops;
  // Every step of the finish counts the stops that come from now on, also those that come
  // between its waits.
  limits_.stopsBefore = stops();
  std::string error;
  if (!wav_.close(&error)) fail("writing the sound failed");
  // Before the first frame nothing of the encoder's is wanted: it is not waited for (one stuck
  // there, asleep or busy, would hold a stop up), and how it ends then says nothing.
  const std::string failureBefore = failure_;
  if (frames_ == 0) encoderGivenUp_ = InputWrite::Stopped;
  const bool stoppedWhileEncoding = !finishEncoder(stops);
  if (frames_ == 0) failure_ = failureBefore;
  RecordingEnd end;
  end.detail = detail_;
  if (frames_ == 0) {
    removeParts();
    end.ok = failure_.empty();
    end.message = failure_.empty() ? "afterglow: the show stopped before its first frame: nothing was recorded"
                                   : "afterglow: nothing was recorded: " + failure_;
    return end;
  }
  if (stoppedWhileEncoding || fileSize(videoPath_) <= 0 || !finalStep(stops)) return keepParts();
  removeParts();
  if (failure_.empty()) return end;
  end.ok = false;
  end.detail = detail_;
  end.message = "afterglow: the recording stopped early (" + failure_ + "); " + output_ +
                " holds what was recorded of its first " + secondsText(seconds());
  return end;
}

namespace {

constexpr const char* kProbePrefix = "afterglow-probe-";

// The check's folders in `temp` whose program has ended without removing them (killed outright):
// each is named after its program's process id.
void removeLeftProbes(const std::filesystem::path& temp) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kProbePrefix, 0) != 0 || !entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    const long pid = std::atol(name.c_str() + std::strlen(kProbePrefix));
    if (pid > 0 && processGone(pid)) std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace


std::string lastLine(const std::string& text) {
  std::size_t end = text.find_last_not_of("\r\n ");
  if (end == std::string::npos) return {};
  const std::size_t start = text.find_last_of('\n', end);
  std::string line = text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  // ffmpeg's "[avi @ 0x55e3ab0f9140] " names an object of its own, which says nothing here.
  if (line.size() > 1 && line[0] == '[') {
    const auto close = line.find("] ");
    if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
  }
  return line;
}

bool encodingWorks(const EncoderSettings& encoding, int sampleRate, StopCount stops, std::string* error,
                   std::string* said) {
  std::error_code ignored;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ignored);
  removeLeftProbes(temp);
  const std::string folder = os::newFolder((temp / (kProbePrefix + std::to_string(os::processId()) + "-")).string());
  if (folder.empty()) {
    *error = "cannot make a temporary folder in " + temp.string() + ": " + std::strerror(errno);
    return false;
  }
  RecordingEnd end;
  {
    EncodedRecording probe;
    probe.watchStops(stops);
    probe.setEncoders(1);  // the same steps; a few frames need no more
    if (!probe.start(encoding, folder + "/probe" + encoding.extension, sampleRate, error)) {
      std::filesystem::remove_all(folder, ignored);
      return false;
    }
    const std::vector<std::uint8_t> black(kDisplayBytes * 3);
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(sampleRate / encoding.fps + 1) * 2);
    for (int i = 0; i < 3; ++i) {
      probe.sound().write(silence.data(), silence.size() / 2);
      if (!probe.writeFrame(black.data())) break;
    }
    end = probe.finish(stops);
    if (!end.ok) {
      *error = probe.failure();
      if (said) *said = lastLine(end.detail);
    }
  }
  std::filesystem::remove_all(folder, ignored);
  return end.ok;
}

}  // namespace host
