#include "host/capture/encoder_settings.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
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

// The picture for an upload: x264's "veryfast" preset tuned for animation (flat areas and hard
// edges) at CRF 18 by default, which the sites take at about the bit rate they recommend and
// which keeps the show's pixels (bench/record_quality.sh: at 1920x1080 against the show's own
// pictures, see docs/recording.md). "medium" and "small" step the rate factor up; "lossless" is
// the fastest preset's lossless mode, for masters. WebM takes VP9 in its real-time mode instead.
constexpr int kCrf[] = {0, 18, 23, 28};  // by quality: lossless .. small

std::vector<std::string> videoCodec(const EncoderSettings& s, long threads) {
  const int level = static_cast<int>(s.quality);  // 0 lossless .. 3 small
  if (isWebm(s)) {
    std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"};
    if (s.quality == RecordQuality::Lossless) append(vp9, {"-lossless", "1"});
    else append(vp9, {"-crf", std::to_string(10 * level), "-b:v", "0"});
    append(vp9, {"-threads", "8", "-pix_fmt", "yuv420p"});
    return vp9;
  }
  std::vector<std::string> x264 = {"-c:v", "libx264"};
  if (s.quality == RecordQuality::Lossless) append(x264, {"-preset", "ultrafast", "-qp", "0"});
  // No B-frames: the frames are stamped in the order the stream has them (n/fps for the n-th, in
  // the chunks' joining and the MP4 track clock), which is the order they are shown only then.
  else append(x264, {"-preset", "veryfast", "-tune", "animation", "-crf", std::to_string(kCrf[level]), "-bf", "0"});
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
const std::vector<std::string> kBitExact = {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"};

bool isMp4(const EncoderSettings& s) { return s.extension == ".mp4" || s.extension == ".m4v"; }

// FFMETADATA1 escapes '=', ';', '#', '\' and line ends with a backslash.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
    out += c;
  }
  return out;
}

// An encoder of raw 4:2:0 frames on its standard input, up to its output's options.
std::vector<std::string> rawEncoder(const EncoderSettings& s, long threads) {
  const bool sized = s.width > 0;
  const std::string size = sized ? std::to_string(s.width) + "x" + std::to_string(s.height) : "640x400";
  std::vector<std::string> args = {s.ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo",
                                   "-pix_fmt", "yuv420p", "-s", size, "-r", std::to_string(s.fps)};
  append(args, kColourTags);
  // The default size has the monitor's tall pixels (5:6, so 4:3 on screen); a chosen one square ones.
  append(args, {"-i", "pipe:0", "-vf", sized ? "setsar=1" : "setsar=5/6"});
  append(args, videoCodec(s, threads));
  append(args, kColourTags);
  append(args, kBitExact);
  append(args, {"-map_metadata", "-1"});
  return args;
}

// The picture part: Matroska in short clusters written out at once, so an encoder that dies
// leaves all but the last second.
void appendPart(std::vector<std::string>& args, const std::string& videoPath) {
  append(args, {"-cluster_time_limit", "1000", "-flush_packets", "1", "-f", "matroska", fileArg(videoPath)});
}

}  // namespace

bool takesCover(const EncoderSettings& s) { return isMp4(s) || s.extension == ".mkv"; }

std::string metadataText(const FileMetadata& m, double lengthSeconds) {
  std::string text = ";FFMETADATA1\ntitle=" + escaped(m.title) + "\nartist=" + escaped(m.artist) +
                     "\ncomment=" + escaped("made by " + m.tool) + "\n";
  const long long end = std::llround(lengthSeconds * 1000);
  for (std::size_t i = 0; i < m.chapters.size(); ++i) {
    const long long start = std::llround(m.chapters[i].start * 1000);
    const long long until = i + 1 < m.chapters.size() ? std::llround(m.chapters[i + 1].start * 1000) : end;
    if (until <= start) continue;
    text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(start) + "\nEND=" + std::to_string(until) +
            "\ntitle=" + escaped(m.chapters[i].title) + "\n";
  }
  return text;
}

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

bool encodesInChunks(const EncoderSettings& s) { return s.width > 0 && !isWebm(s); }

std::vector<std::string> encoderCommand(const EncoderSettings& s, const std::string& videoPath) {
  std::vector<std::string> args = rawEncoder(s, 8);
  // Every frame as it comes: Matroska's millisecond clock cannot hold 70 Hz exactly, and a
  // constant-rate output would drop and repeat frames to make up for the rounding.
  append(args, {"-fps_mode", "passthrough"});
  appendPart(args, videoPath);
  return args;
}

std::vector<std::string> chunkEncoderCommand(const EncoderSettings& s, int chunkFrames) {
  // Many of these run side by side, so each takes one processor: x264's frame threads cost a
  // third more processor time a frame than one thread alone. Each chunk starts with the stream's
  // headers and a key frame (no frame is made a key frame by its content), and every frame with
  // a delimiter, where the joiner finds the chunks' ends.
  std::vector<std::string> args = rawEncoder(s, 1);
  const std::string keyint = std::to_string(chunkFrames);
  append(args, {"-x264-params", "keyint=" + keyint + ":min-keyint=" + keyint + ":scenecut=0:repeat-headers=1:aud=1",
                "-flush_packets", "1", "-f", "h264", "pipe:1"});
  return args;
}

std::vector<std::string> chunkJoinerCommand(const EncoderSettings& s, const std::string& videoPath, int sampleRate) {
  // The frames come in IVF's framing, frame n at n/fps: in the part each gets the millisecond
  // nearest that, as the single encoder's part has them (stated in milliseconds both ways an
  // ffmpeg may read them), and the track the exact rate. Probing no further than the first packet
  // starts it at once. The part's clusters carry no CRC-32 elements (optional in Matroska; a fifth
  // of the joiner's time, which at 3840x2160 has to keep up with fifteen encoders).
  const std::string fps = std::to_string(s.fps);
  std::vector<std::string> args = {s.ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "ivf", "-probesize", "32",
                                   "-analyzeduration", "0", "-i", "pipe:0"};
  if (sampleRate > 0) {
    append(args, {"-f", "s16le", "-ar", std::to_string(sampleRate), "-ac", "2", "-i", "pipe:3", "-map", "0:v",
                  "-map", "1:a"});
    append(args, audioCodec(s));
  }
  append(args, {"-c:v", "copy", "-bsf:v",
                "setts=ts=round(N*1000/" + fps + "):duration=round(1000/" + fps + "):time_base=1/1000"});
  append(args, kColourTags);
  append(args, kBitExact);
  append(args, {"-map_metadata", "-1"});
  append(args, {"-fps_mode", "passthrough", "-write_crc32", "0"});
  appendPart(args, videoPath);
  return args;
}

bool soundJoinedIn(const EncoderSettings& s) { return encodesInChunks(s) && s.extension == ".mkv"; }

std::vector<std::string> encoderEnvironment() {
  // Blocks up to 32 MiB (a 3840x2160 frame is 12 MiB) from the heap, which is never trimmed.
  std::string tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295";
  if (const char* own = std::getenv("GLIBC_TUNABLES"); own && *own) tunables = std::string(own) + ":" + tunables;
  return {"GLIBC_TUNABLES=" + tunables};
}

std::vector<std::string> muxCommand(const EncoderSettings& s, const MuxInputs& in, const std::string& output) {
  std::vector<std::string> args = {s.ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-i", fileArg(in.video)};
  int inputs = 1;
  const int audio = in.audio.empty() ? 0 : inputs++;
  // Opus begins each stream with 312 samples (6.5 ms at 48 kHz) that the player drops, stamped
  // before the start; left alone, ffmpeg would move the whole file 7 ms later to make that
  // stamp positive, the picture with it. Instead the sound goes in 6.5 ms later, its dropped
  // samples before the start, and nothing is moved: the first sound heard and the first picture
  // are both at 0.
  if (!in.audio.empty() && isWebm(s)) append(args, {"-itsoffset", "0.0065"});
  if (!in.audio.empty()) append(args, {"-i", fileArg(in.audio)});
  const int metadata = in.metadata.empty() ? -1 : inputs++;
  if (metadata > 0) append(args, {"-f", "ffmetadata", "-i", fileArg(in.metadata)});
  const bool coverArt = !in.cover.empty() && isMp4(s);
  const int cover = coverArt ? inputs++ : -1;
  if (coverArt) append(args, {"-i", fileArg(in.cover)});
  append(args, {"-map", "0:v:0", "-map", std::to_string(audio) + ":a:0", "-c:v", "copy"});
  // The cover after the picture: the later, narrower codec option is the one its stream takes.
  if (coverArt) append(args, {"-map", std::to_string(cover) + ":v", "-c:v:1", "png", "-disposition:v:1", "attached_pic"});
  // The sound already in the picture part is in the output's codec.
  if (in.audio.empty()) append(args, {"-c:a", "copy"});
  else append(args, audioCodec(s));
  append(args, kBitExact);
  if (isWebm(s)) append(args, {"-avoid_negative_ts", "disabled"});
  if (metadata > 0) append(args, {"-map_metadata", std::to_string(metadata), "-map_chapters", std::to_string(metadata)});
  else append(args, {"-map_metadata", "-1"});
  // Matroska carries the cover as an attachment, named as players look for it.
  if (!in.cover.empty() && s.extension == ".mkv")
    append(args, {"-attach", fileArg(in.cover), "-metadata:s:t:0", "mimetype=image/png", "-metadata:s:t:0",
                  "filename=cover.png"});
  // MP4 and MOV put their index first, so a player or video site can start before the end.
  // Frame n at exactly n/fps: the part's millisecond stamps (14 and 15 ms apart by turns at 70
  // Hz) are renumbered on a track clock of 256 ticks a frame. The stamps are stated in that clock
  // both ways an ffmpeg may read them (the filter's time base, or the track's). Matroska and WebM
  // count in milliseconds: there each frame keeps the millisecond nearest to n/fps, as the part has.
  if (isMp4(s) || s.extension == ".mov") {
    const std::string ticks = std::to_string(s.fps * 256);
    append(args, {"-movflags", "+faststart", "-video_track_timescale", ticks, "-bsf:v:0",
                  "setts=ts=N*256:duration=256:time_base=1/" + ticks});
  }
  args.push_back(fileArg(output));
  return args;
}

}  // namespace host
