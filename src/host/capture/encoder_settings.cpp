#include "host/capture/encoder_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace host {
namespace {

// ffmpeg takes a name starting with '-' or holding ':' as something else; the file: protocol
// makes it a plain file name whatever it holds.
std::string fileArg(const std::string& path) { return "file:" + path; }

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

bool isWebm(const EncoderSettings& s) { return s.extension == ".webm"; }

// The picture: x264's fastest preset at a low constant rate factor. Its simple modes cost little
// on the 2x2 blocks of the default size, and without deblocking pixel edges stay hard. Measured
// on the whole show (bench/record_speed.sh, RGB against the raw frames): CRF 7 gives 42.2 dB mean
// and 36.3 dB in the worst frame, where the 4:2:0 playback itself caps it at 45.6 dB; CRF 11
// gave 39.9/32.9 dB and "medium" at CRF 14 was three times slower for less. CABAC would save a
// fifth of the size for half again the time. WebM takes VP9 in its real-time mode instead.
// The other qualities step the rate factor up (a smaller file) or to lossless.
std::vector<std::string> videoCodec(const EncoderSettings& s) {
  const int level = static_cast<int>(s.quality);  // 0 lossless .. 3 small
  if (isWebm(s)) {
    std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"};
    if (s.quality == RecordQuality::Lossless) append(vp9, {"-lossless", "1"});
    else append(vp9, {"-crf", std::to_string(10 * level), "-b:v", "0"});
    append(vp9, {"-threads", "8", "-pix_fmt", "yuv420p"});
    return vp9;
  }
  std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast"};
  if (s.quality == RecordQuality::Lossless) append(x264, {"-qp", "0"});
  else append(x264, {"-crf", std::to_string(7 * level)});
  // A chosen size is many times the default's pixels: a frame thread for every processor (x264's
  // threads work on frames one after another), measured a fifth faster than eight at 1920x1080
  // and 3840x2160 on 15 processors.
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long threads = s.width > 0 ? std::clamp(processors, 8L, 16L) : 8;
  append(x264, {"-threads", std::to_string(threads), "-pix_fmt", "yuv420p"});
  return x264;
}

std::vector<std::string> audioCodec(const EncoderSettings& s) {
  if (s.extension == ".mkv") return {"-c:a", "flac"};
  if (isWebm(s)) return {"-c:a", "libopus", "-b:a", "192k"};
  return {"-c:a", "aac", "-b:a", "192k"};
}

const std::vector<std::string> kColourTags = {"-color_range", "tv", "-colorspace", "bt709",
                                              "-color_primaries", "bt709", "-color_trc", "bt709"};
const std::vector<std::string> kReproducible = {"-fflags", "+bitexact", "-flags:v", "+bitexact",
                                                "-flags:a", "+bitexact", "-map_metadata", "-1"};

}  // namespace

std::optional<RecordQuality> parseRecordQuality(const std::string& name) {
  if (name == "lossless") return RecordQuality::Lossless;
  if (name == "high") return RecordQuality::High;
  if (name == "medium") return RecordQuality::Medium;
  if (name == "small") return RecordQuality::Small;
  return std::nullopt;
}

std::string fileExtension(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::vector<std::string> encoderCommand(const EncoderSettings& s, const std::string& videoPath) {
  const bool sized = s.width > 0;
  const std::string size = sized ? std::to_string(s.width) + "x" + std::to_string(s.height) : "640x400";
  std::vector<std::string> args = {s.ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo",
                                   "-pix_fmt", "yuv420p", "-s", size, "-r", std::to_string(s.fps)};
  append(args, kColourTags);
  // The default size has the monitor's tall pixels (5:6, so 4:3 on screen); a chosen one square ones.
  append(args, {"-i", "pipe:0", "-vf", sized ? "setsar=1" : "setsar=5/6"});
  append(args, videoCodec(s));
  append(args, kColourTags);
  append(args, kReproducible);
  // Every frame as it comes: Matroska's millisecond clock cannot hold 70 Hz exactly, and a
  // constant-rate output would drop and repeat frames to make up for the rounding.
  append(args, {"-fps_mode", "passthrough"});
  // Short clusters written out at once: an encoder that dies leaves all but the last second.
  append(args, {"-cluster_time_limit", "1000", "-flush_packets", "1", "-f", "matroska", fileArg(videoPath)});
  return args;
}

std::vector<std::string> muxCommand(const EncoderSettings& s, const std::string& videoPath,
                                    const std::string& audioPath, const std::string& output) {
  std::vector<std::string> args = {s.ffmpeg, "-nostdin", "-y", "-loglevel", "error",
                                   "-i", fileArg(videoPath), "-i", fileArg(audioPath),
                                   "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
  append(args, audioCodec(s));
  append(args, kReproducible);
  // MP4 and MOV put their index first, so a player or video site can start before the end.
  // Frame n at exactly n/fps: the part's millisecond stamps (14 and 15 ms apart by turns at 70
  // Hz) are renumbered on a track clock of 256 ticks a frame. The stamps are stated in that clock
  // both ways an ffmpeg may read them (the filter's time base, or the track's). Matroska and WebM
  // count in milliseconds: there each frame keeps the millisecond nearest to n/fps, as the part has.
  if (s.extension == ".mp4" || s.extension == ".mov" || s.extension == ".m4v") {
    const std::string ticks = std::to_string(s.fps * 256);
    append(args, {"-movflags", "+faststart", "-video_track_timescale", ticks, "-bsf:v",
                  "setts=ts=N*256:duration=256:time_base=1/" + ticks});
  }
  args.push_back(fileArg(output));
  return args;
}

}  // namespace host
