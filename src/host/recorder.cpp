/*
 * Turns the scan-outs and the mixed sound into a video file. Starting opens the outputs and then
 * hooks a listener and an audio sink into the machine. From then on a scan-out becomes RGB and
 * goes down a pipe to a running ffmpeg or, as YUV, into a y4m file, while the sound collects in a
 * WAV file. Finishing unhooks both before it closes anything; on the ffmpeg path it then waits for
 * the encoder and muxes the two intermediates. A frame that cannot be written only sets a flag,
 * reported at the end.
 */
#include "host/recorder.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/audio_sink.h"
#include "host/machine.h"
#include "host/wav_file.h"

extern char** environ;

namespace host {
namespace {

bool endsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// ffmpeg takes a name starting with '-' or containing ':' as something else; the file: protocol
// makes it a plain file name whatever it holds.
std::string ffmpegFileArg(const std::string& path) { return "file:" + path; }

// Returns the child's pid, or -1 when it could not be started. posix_spawn does not search PATH,
// so args[0] must be a path to the program. With stdinPipe the caller gets the write end and must
// close it.
int runProcess(const std::vector<std::string>& args, int* stdinPipe) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (stdinPipe) {
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The child must not keep the write end: holding it, ffmpeg would never see the end of its own
    // input.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stdinPipe) {
    // With the parent's read end closed, a write after the encoder has died fails instead of
    // blocking on a full pipe.
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      return -1;
    }
    *stdinPipe = fds[1];
  }
  return rc == 0 ? pid : -1;
}

// The exit status, or -1 for a child ended by a signal. A pid of -1 from runProcess is turned away
// first, since waitpid would take it as any child.
int waitProcess(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // A pipe may accept only part of a frame, so the loop goes on from where the write stopped.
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

// BT.601 full-range RGB to YCbCr, 4:4:4, so every pixel keeps its own colour.
void rgbToYuv444(const std::uint8_t* rgb, std::uint8_t* out) {
  std::uint8_t* y = out;
  std::uint8_t* u = out + kDisplayBytes;
  std::uint8_t* v = out + 2 * kDisplayBytes;
  for (int i = 0; i < kDisplayBytes; ++i) {
    const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    // The luma weights add up to 256, so white gives (256 * 255 + 128) >> 8 = 255 and needs no
    // clamp.
    y[i] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
    // 128 << 8 centres chroma on 128, the value for any grey. Pure blue reaches 65536 >> 8 = 256,
    // hence the clamp.
    u[i] = static_cast<std::uint8_t>(std::clamp((-43 * r - 85 * g + 128 * b + 128 + (128 << 8)) >> 8, 0, 255));
    v[i] = static_cast<std::uint8_t>(std::clamp((128 * r - 107 * g - 21 * b + 128 + (128 << 8)) >> 8, 0, 255));
  }
}

struct Recording {
  std::string file;
  std::string ffmpeg;
  std::string videoPath;  // y4m, or the intermediate video ffmpeg encodes
  std::string audioPath;
  int fps = 70;
  int listener = -1;
  WavFile wav;
  std::FILE* y4m = nullptr;
  int pipeFd = -1;
  int encoderPid = -1;
  bool failed = false;
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kDisplayBytes * 3);
  std::vector<std::uint8_t> yuv = std::vector<std::uint8_t>(kDisplayBytes * 3);

  // Runs inside the scan-out. A failed write marks the recording and lets the show go on.
  void frame(const std::uint8_t* pixels, const std::uint8_t* dac) {
    scanoutRgb(pixels, dac, rgb.data());
    if (pipeFd >= 0) {
      if (!writeAll(pipeFd, rgb.data(), rgb.size())) failed = true;
    } else if (y4m) {
      rgbToYuv444(rgb.data(), yuv.data());
      if (std::fputs("FRAME\n", y4m) < 0 || std::fwrite(yuv.data(), yuv.size(), 1, y4m) != 1) failed = true;
    }
  }
};

std::unique_ptr<Recording> active;

}  // namespace

// Takes the first executable in PATH order and skips empty entries: "/a::/b" tries /a/ffmpeg, then
// /b/ffmpeg.
std::string findFfmpeg() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/ffmpeg";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

bool startRecording(const std::string& file, int fps, int sampleRate, std::string* error) {
  auto rec = std::make_unique<Recording>();
  rec->file = file;
  rec->fps = fps;
  // Without ffmpeg a container name falls back to the raw pair: show.mkv becomes show.mkv.y4m and
  // show.mkv.wav.
  const bool container = endsWith(file, ".mkv") || endsWith(file, ".mp4");
  if (container) rec->ffmpeg = findFfmpeg();
  if (!rec->ffmpeg.empty()) {
    rec->videoPath = file + ".video.mkv";
    rec->audioPath = file + ".audio.wav";
    // The picture is encoded while the show runs and the sound is muxed in at the end. x264 gives
    // the same bytes for the same input and settings, so two runs give the same file.
    const std::vector<std::string> args = {
        rec->ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x200",
        "-r", std::to_string(fps), "-i", "pipe:0", "-vf", "scale=640:400:flags=neighbor,setsar=5/6",
        "-c:v", "libx264", "-preset", "medium", "-crf", "14", "-pix_fmt", "yuv420p", "-threads", "4",
        "-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1", ffmpegFileArg(rec->videoPath)};
    // A reader that went away must not kill the show with SIGPIPE; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    rec->encoderPid = runProcess(args, &rec->pipeFd);
    if (rec->encoderPid < 0) {
      *error = "cannot start " + rec->ffmpeg;
      return false;
    }
  } else {
    rec->videoPath = file + ".y4m";
    rec->audioPath = file + ".wav";
    rec->y4m = std::fopen(rec->videoPath.c_str(), "wb");
    if (!rec->y4m) {
      *error = "cannot write " + rec->videoPath + ": " + std::strerror(errno);
      return false;
    }
    // 320x200 shown at 4:3: pixels are 5:6 (wide:high).
    std::fprintf(rec->y4m, "YUV4MPEG2 W320 H200 F%d:1 Ip A5:6 C444\n", fps);
  }
  if (!rec->wav.open(rec->audioPath, sampleRate, 2, error)) return false;
  // Moving the unique_ptr into active leaves the Recording where it is, so this pointer and the
  // sink's address hold until finishRecording unhooks them.
  Recording* raw = rec.get();
  rec->listener = addScanoutListener([raw](Nanos, const std::uint8_t* pixels, const std::uint8_t* dac) {
    raw->frame(pixels, dac);
  });
  setAudioSink(&rec->wav);
  active = std::move(rec);
  return true;
}

void finishRecording() {
  if (!active) return;
  // Taking the recording out of active makes a second call return at once.
  std::unique_ptr<Recording> rec = std::move(active);
  removeScanoutListener(rec->listener);
  setAudioSink(nullptr);
  std::string error;
  if (!rec->wav.close(&error)) rec->failed = true;
  if (rec->y4m && std::fclose(rec->y4m) != 0) rec->failed = true;
  if (rec->pipeFd >= 0) {
    // Closing the pipe is what tells ffmpeg the video is complete; waiting before that would never
    // end.
    close(rec->pipeFd);
    if (waitProcess(rec->encoderPid) != 0) rec->failed = true;
    if (!rec->failed) {
      const bool mp4 = endsWith(rec->file, ".mp4");
      // The video stream is copied as encoded; only the sound is encoded here, as AAC for .mp4 and
      // FLAC for .mkv.
      std::vector<std::string> args = {rec->ffmpeg, "-nostdin", "-y", "-loglevel", "error",
                                       "-i", ffmpegFileArg(rec->videoPath), "-i", ffmpegFileArg(rec->audioPath),
                                       "-map", "0:v", "-map", "1:a", "-c:v", "copy",
                                       "-c:a", mp4 ? "aac" : "flac", "-b:a", "192k",
                                       "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
                                       "-map_metadata", "-1", ffmpegFileArg(rec->file)};
      if (waitProcess(runProcess(args, nullptr)) != 0) rec->failed = true;
    }
    // Both intermediates go even when encoding or muxing failed.
    std::remove(rec->videoPath.c_str());
    std::remove(rec->audioPath.c_str());
  }
  if (rec->failed) std::fprintf(stderr, "demo: the recording %s could not be completed\n", rec->file.c_str());
}

}  // namespace host
