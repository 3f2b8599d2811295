#pragma once
// How a recording is encoded through ffmpeg: the codecs for the container its file name asks
// for, and the command lines of the two steps (picture while the show runs, then the mux).
#include <optional>
#include <string>
#include <vector>

namespace host {

// How much of the picture the encoder keeps, against the file's size: lossless (the frames as
// sent, for further editing; H.264 in its 4:4:4 Predictive profile, which few hardware decoders
// play), high (the default, for uploads: the show's pixels kept at about the bit rate the video
// sites recommend), medium and small (smaller files for sites that encode them again anyway).
enum class RecordQuality { Lossless, High, Medium, Small };
std::optional<RecordQuality> parseRecordQuality(const std::string& name);

struct EncoderSettings {
  std::string ffmpeg;      // the program
  std::string extension;   // of the output, with the dot: ".mkv"
  int fps = 70;               // of the file
  int width = 0, height = 0;  // 0: 640x400 with 5:6 pixels (4:3 on screen)
  RecordQuality quality = RecordQuality::High;
  double expectedSeconds = 0;  // the recording's length when the show runs to its end; 0: unknown
};

// What a finished file says of itself: its title, artist and the tool that made it, its
// chapters (the show's phases) and a cover picture where the container takes one.
struct Chapter {
  double start;  // seconds from the file's start
  std::string title;
};
struct FileMetadata {
  std::string title, artist, tool;
  std::vector<Chapter> chapters;  // in order; each lasts until the next one (the last to the end)
};
// The container carries a cover picture: MP4 (as its cover art) and Matroska (as an attachment).
bool takesCover(const EncoderSettings& s);
// The metadata in ffmpeg's own text form (FFMETADATA1), chapters in milliseconds, the last
// ending at `lengthSeconds`.
std::string metadataText(const FileMetadata& m, double lengthSeconds);

// Where the final step finds what it puts into the output: the picture part, the sound part
// (empty: the picture part holds the sound already), and the metadata and cover files (empty: none).
struct MuxInputs {
  std::string video, audio, metadata, cover;
};

// The file name's extension in lower case (".mkv" also for "SHOW.MKV"), or empty when its last
// component has none.
std::string fileExtension(const std::string& path);

// The encoder reading raw 4:2:0 frames on its standard input (640x400, or the chosen size) and
// writing the picture to `videoPath` (Matroska).
std::vector<std::string> encoderCommand(const EncoderSettings& s, const std::string& videoPath);
// A chosen size in H.264 is encoded in chunks of frames by encoders side by side. Each encoder
// reads raw 4:2:0 frames on its standard input, chunk after chunk, and writes a raw H.264 stream
// on its standard output in which every chunk of `chunkFrames` starts with the stream's headers
// and a key frame, and every frame with an access unit delimiter. The joiner reads the chunks'
// frames one after another on its standard input (in IVF framing: each frame's size and number
// before it) and writes them as one picture part (Matroska) with their frames' time stamps.
bool encodesInChunks(const EncoderSettings& s);
std::vector<std::string> chunkEncoderCommand(const EncoderSettings& s, int chunkFrames);
// With `sampleRate` the joiner also reads the sound (16-bit stereo at that rate) on file descriptor
// 3 and puts it into the part in the output's codec: a Matroska output (soundJoinedIn) is then
// the part as it is, with no final copy of the picture.
std::vector<std::string> chunkJoinerCommand(const EncoderSettings& s, const std::string& videoPath, int sampleRate = 0);
bool soundJoinedIn(const EncoderSettings& s);
// What the encoders get in their environment: glibc's allocator told to keep the memory it was
// given (a frame's buffers are otherwise handed back and taken again, zeroed page by page,
// every frame: a third of x264's time at 1920x1080).
std::vector<std::string> encoderEnvironment();
// Puts picture and sound, the metadata and the cover into the container named by `output`'s
// extension.
std::vector<std::string> muxCommand(const EncoderSettings& s, const MuxInputs& in, const std::string& output);

}  // namespace host
