#include "host/capture/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/audio_sink.h"
#include "host/capture/child_process.h"
#include "host/capture/encoder_settings.h"
#include "host/pc/machine.h"
#include "host/capture/video_frames.h"
#include "host/capture/wav_file.h"

namespace host {
namespace {

// Stop signals that arrive while the recording is being finished. Each one cuts the step in
// progress short (see ChildProcess::wait); the parts made so far are then kept.
std::atomic<int> finishSignals{0};
extern "C" void onFinishSignal(int) { finishSignals.fetch_add(1); }
int finishSignalCount() { return finishSignals.load(); }

void catchSignalsWhileFinishing() {
  struct sigaction action {};
  action.sa_handler = onFinishSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Where the output really goes: the path, or the file a symbolic link names. Only a regular file
// (or nothing yet) is written, since the recording is put together beside it and renamed over it.
bool resolveOutput(const std::string& path, std::string* resolved, std::string* error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *error = "cannot record into " + path + ": " + std::strerror(errno);
      return false;
    }
    *resolved = path;
    return true;
  }
  *resolved = path;
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (!realpath(path.c_str(), target) || stat(target, &st) != 0) {
      *error = "cannot record into " + path + ": it is a link to nothing";
      return false;
    }
    *resolved = target;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot record into " + path + ": it is " + kindOf(st.st_mode) + "; give the name of a file";
    return false;
  }
  return true;
}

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

std::string sizeText(double bytes) {
  char text[32];
  if (bytes >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6 + 0.5);
  return text;
}

struct Recording {
  RecordSettings settings;
  std::string output;  // where the finished recording goes (a link's target resolved)
  bool viaFfmpeg = false;
  EncoderSettings encoding;
  std::string videoPath, audioPath, partialPath;
  WavFile wav;
  std::FILE* y4m = nullptr;
  ChildProcess encoder;
  int listener = -1;
  long frames = 0;
  std::string failure;  // what went wrong while the show ran
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kDisplayBytes * 3);
  std::vector<std::uint8_t> yuv = std::vector<std::uint8_t>(kDoubledFrameBytes > kFullFrameBytes ? kDoubledFrameBytes : kFullFrameBytes);
  std::unique_ptr<SizedFrames> sized;  // a chosen frame size

  double seconds() const { return static_cast<double>(frames) / settings.fps; }

  // The first failure ends the show: the rest could not be recorded, and what was is kept.
  void fail(const std::string& why) {
    if (!failure.empty()) return;
    failure = why;
    requestStop();
  }

  void frame(const std::uint8_t* pixels, const std::uint8_t* dac) {
    if (!failure.empty()) return;
    // The sound up to this frame was mixed without a sink: the two start together.
    if (frames == 0) setAudioSink(&wav);
    scanoutRgb(pixels, dac, rgb.data());
    if (viaFfmpeg) {
      const std::uint8_t* out = yuv.data();
      std::size_t bytes = kDoubledFrameBytes;
      if (sized) {
        out = sized->convert(rgb.data());
        bytes = sized->bytes();
      } else {
        toYuv420Doubled(rgb.data(), yuv.data());
      }
      if (!writeAll(encoder.input(), out, bytes)) return fail("the encoder stopped");
    } else {
      toYuv444(rgb.data(), yuv.data(), true);
      if (std::fputs("FRAME\n", y4m) < 0 || std::fwrite(yuv.data(), kFullFrameBytes, 1, y4m) != 1)
        return fail(std::string("writing the picture failed: ") + std::strerror(errno));
    }
    ++frames;
    if (wav.failed()) fail("writing the sound failed");
  }

  bool startEncoder(std::string* error);
  bool startRaw(std::string* error);
  bool finishEncoded();
  bool finishRaw();
  void removeParts() {
    std::remove(videoPath.c_str());
    std::remove(audioPath.c_str());
  }
};

std::unique_ptr<Recording> active;

bool Recording::startEncoder(std::string* error) {
  encoding.ffmpeg = findFfmpeg();
  encoding.extension = fileExtension(output);
  encoding.fps = settings.fps;
  encoding.width = settings.width;
  encoding.height = settings.height;
  if (settings.width > 0) sized = std::make_unique<SizedFrames>(settings.width, settings.height);
  std::string why;
  if (!containerWritable(encoding, &why)) {
    *error = "ffmpeg cannot write a " + encoding.extension + " file" + (why.empty() ? "" : ": " + why);
    return false;
  }
  const std::string tag = "." + std::to_string(getpid());
  videoPath = output + tag + ".video.mkv";
  audioPath = output + tag + ".audio.wav";
  partialPath = output + tag + ".partial" + encoding.extension;
  if (!createPart(videoPath, error)) return false;
  if (!createPart(audioPath, error) || !wav.open(audioPath, settings.sampleRate, 2, error)) {
    removeParts();
    return false;
  }
  // A reader that went away must not kill the show with SIGPIPE; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  if (!encoder.start(encoderCommand(encoding, videoPath), true)) {
    *error = "cannot start " + encoding.ffmpeg;
    wav.close(nullptr);
    removeParts();
    return false;
  }
  return true;
}

bool Recording::startRaw(std::string* error) {
  videoPath = output + ".y4m";
  audioPath = output + ".wav";
  std::string resolved;
  if (!resolveOutput(videoPath, &resolved, error) || !resolveOutput(audioPath, &resolved, error)) return false;
  y4m = std::fopen(videoPath.c_str(), "wb");
  if (!y4m) {
    *error = "cannot write " + videoPath + ": " + std::strerror(errno);
    return false;
  }
  // 320x200 shown at 4:3: pixels are 5:6 (wide:high).
  std::fprintf(y4m, "YUV4MPEG2 W320 H200 F%d:1 Ip A5:6 C444\n", settings.fps);
  if (!wav.open(audioPath, settings.sampleRate, 2, error)) {
    std::fclose(y4m);
    y4m = nullptr;
    return false;
  }
  const std::string reason = fileExtension(settings.file).empty() ? "" : "ffmpeg is not installed, so ";
  if (settings.expectedSeconds > 0) {
    const double frameCount = settings.expectedSeconds * settings.fps + 1;
    std::fprintf(stderr, "demo: %sthe recording goes to %s (picture, about %s) and %s (sound, about %s)\n",
                 reason.c_str(), videoPath.c_str(), sizeText(frameCount * (6.0 + kFullFrameBytes)).c_str(),
                 audioPath.c_str(), sizeText(settings.expectedSeconds * settings.sampleRate * 4).c_str());
  } else {
    std::fprintf(stderr, "demo: %sthe recording goes to %s (picture) and %s (sound)\n", reason.c_str(),
                 videoPath.c_str(), audioPath.c_str());
  }
  return true;
}

bool Recording::finishRaw() {
  std::string error;
  const bool wavOk = wav.close(&error);
  const bool y4mOk = std::fclose(y4m) == 0;
  y4m = nullptr;
  if (failure.empty() && wavOk && y4mOk) return true;
  if (failure.empty()) failure = wavOk ? "writing the picture failed" : "writing the sound failed";
  std::fprintf(stderr, "demo: the recording is incomplete (%s); the first %.1f s are in %s (picture) and %s (sound)\n",
               failure.c_str(), seconds(), videoPath.c_str(), audioPath.c_str());
  return false;
}

bool Recording::finishEncoded() {
  std::string error;
  const bool wavOk = wav.close(&error);
  if (!wavOk && failure.empty()) failure = "writing the sound failed";
  const int signalsBefore = finishSignalCount();
  encoder.closeInput();
  const int encoderStatus = encoder.wait(finishSignalCount);
  if (encoderStatus != 0 && failure.empty()) failure = "the encoder failed";
  std::string detail = encoder.errors();
  if (frames == 0) {
    removeParts();
    std::fprintf(stderr, "demo: the show stopped before its first frame: nothing was recorded\n");
    return failure.empty();
  }
  bool muxed = false;
  if (fileSize(videoPath) > 0 && finishSignalCount() == signalsBefore) {
    ChildProcess mux;
    muxed = mux.start(muxCommand(encoding, videoPath, audioPath, partialPath), false) &&
            mux.wait(finishSignalCount) == 0 && fileSize(partialPath) > 0 &&
            std::rename(partialPath.c_str(), output.c_str()) == 0;
    if (!muxed && detail.empty()) detail = mux.errors();
  }
  if (!muxed) {
    std::remove(partialPath.c_str());
    if (failure.empty()) failure = finishSignalCount() != signalsBefore ? "interrupted" : "the final step failed";
    std::fprintf(stderr,
                 "demo: the recording %s could not be finished (%s); what was recorded of its first %.1f s is kept "
                 "in %s (picture) and %s (sound)\n",
                 output.c_str(), failure.c_str(), seconds(), videoPath.c_str(), audioPath.c_str());
    if (!detail.empty()) std::fprintf(stderr, "ffmpeg: %s\n", detail.c_str());
    return false;
  }
  removeParts();
  if (failure.empty()) return true;
  std::fprintf(stderr, "demo: the recording stopped early (%s); %s holds what was recorded of its first %.1f s\n",
               failure.c_str(), output.c_str(), seconds());
  if (!detail.empty()) std::fprintf(stderr, "ffmpeg: %s\n", detail.c_str());
  return false;
}

}  // namespace

std::string findFfmpeg() { return findOnPath("ffmpeg"); }

bool startRecording(const RecordSettings& settings, std::string* error) {
  auto rec = std::make_unique<Recording>();
  rec->settings = settings;
  if (!resolveOutput(settings.file, &rec->output, error)) return false;
  rec->viaFfmpeg = !fileExtension(settings.file).empty() && !findFfmpeg().empty();
  if (!(rec->viaFfmpeg ? rec->startEncoder(error) : rec->startRaw(error))) return false;
  Recording* raw = rec.get();
  rec->listener = addScanoutListener([raw](Nanos, const std::uint8_t* pixels, const std::uint8_t* dac) {
    raw->frame(pixels, dac);
  });
  if (!settings.fromFirstFrame) setAudioSink(&rec->wav);
  active = std::move(rec);
  return true;
}

void recordingStopping() {
  if (active) catchSignalsWhileFinishing();
}

bool recordingFailed() { return active && !active->failure.empty(); }

bool finishRecording() {
  if (!active) return true;
  catchSignalsWhileFinishing();
  std::unique_ptr<Recording> rec = std::move(active);
  removeScanoutListener(rec->listener);
  setAudioSink(nullptr);
  return rec->viaFfmpeg ? rec->finishEncoded() : rec->finishRaw();
}

}  // namespace host
