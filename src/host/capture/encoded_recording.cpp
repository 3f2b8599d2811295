#include "host/capture/encoded_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/pc/machine.h"

namespace host {
namespace {

// A part of the recording, made here and nowhere else: a name already taken is refused.
bool createPart(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

long long fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int noStops() { return 0; }

}  // namespace

bool EncodedRecording::start(const EncoderSettings& encoding, const std::string& output, int sampleRate,
                             std::string* error) {
  encoding_ = encoding;
  output_ = output;
  fps_ = encoding.fps;
  if (encoding.width > 0) sized_ = std::make_unique<SizedFrames>(encoding.width, encoding.height);
  const std::string tag = "." + std::to_string(getpid());
  videoPath_ = output + tag + ".video.mkv";
  audioPath_ = output + tag + ".audio.wav";
  partialPath_ = output + tag + ".partial" + encoding.extension;
  if (!createPart(videoPath_, error)) return false;
  if (!createPart(audioPath_, error) || !wav_.open(audioPath_, sampleRate, 2, error)) {
    removeParts();
    return false;
  }
  // A reader that went away must not kill the show with SIGPIPE; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  if (!encoder_.start(encoderCommand(encoding, videoPath_), true)) {
    *error = "cannot start " + encoding.ffmpeg;
    wav_.close(nullptr);
    removeParts();
    return false;
  }
  return true;
}

bool EncodedRecording::writeFrame(const std::uint8_t* rgb) {
  if (!failure_.empty()) return false;
  const std::uint8_t* out = yuv_.data();
  std::size_t bytes = kDoubledFrameBytes;
  if (sized_) {
    out = sized_->convert(rgb);
    bytes = sized_->bytes();
  } else {
    toYuv420Doubled(rgb, yuv_.data());
  }
  if (!writeAll(encoder_.input(), out, bytes)) {
    fail("the encoder stopped");
    return false;
  }
  return frameWritten();
}

void EncodedRecording::removeParts() {
  std::remove(videoPath_.c_str());
  std::remove(audioPath_.c_str());
}

RecordingEnd EncodedRecording::finish(StopCount stops) {
  if (!stops) stops = noStops;
  RecordingEnd end;
  std::string error;
  const bool wavOk = wav_.close(&error);
  if (!wavOk) fail("writing the sound failed");
  const int stopsBefore = stops();
  encoder_.closeInput();
  const int encoderStatus = encoder_.wait(stops);
  if (encoderStatus != 0) fail("the encoder failed");
  std::string detail = encoder_.errors();
  if (frames_ == 0) {
    removeParts();
    end.ok = failure_.empty();
    end.message = "demo: the show stopped before its first frame: nothing was recorded";
    return end;
  }
  bool muxed = false;
  if (fileSize(videoPath_) > 0 && stops() == stopsBefore) {
    ChildProcess mux;
    muxed = mux.start(muxCommand(encoding_, videoPath_, audioPath_, partialPath_), false) &&
            mux.wait(stops) == 0 && fileSize(partialPath_) > 0 &&
            std::rename(partialPath_.c_str(), output_.c_str()) == 0;
    if (!muxed && detail.empty()) detail = mux.errors();
  }
  end.detail = detail;
  if (!muxed) {
    std::remove(partialPath_.c_str());
    fail(stops() != stopsBefore ? "interrupted" : "the final step failed");
    end.ok = false;
    end.message = "demo: the recording " + output_ + " could not be finished (" + failure_ +
                  "); what was recorded of its first " + secondsText(seconds()) + " is kept in " + videoPath_ +
                  " (picture) and " + audioPath_ + " (sound)";
    return end;
  }
  removeParts();
  if (failure_.empty()) return end;
  end.ok = false;
  end.message = "demo: the recording stopped early (" + failure_ + "); " + output_ +
                " holds what was recorded of its first " + secondsText(seconds());
  return end;
}

bool encodingWorks(const EncoderSettings& encoding, int sampleRate, StopCount stops, std::string* error) {
  std::error_code ignored;
  std::string folder = (std::filesystem::temp_directory_path(ignored) / "demo-probe-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    *error = "cannot make a temporary folder in " + std::filesystem::path(folder).parent_path().string() + ": " +
             std::strerror(errno);
    return false;
  }
  RecordingEnd end;
  {
    EncodedRecording probe;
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
  }
  std::filesystem::remove_all(folder, ignored);
  if (!end.ok) *error = end.detail.empty() ? end.message : end.detail;
  return end.ok;
}

}  // namespace host
