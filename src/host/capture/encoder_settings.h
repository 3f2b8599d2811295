#pragma once
// How a recording is encoded through ffmpeg: the codecs for the container its file name asks
// for, and the command lines of the two steps (picture while the show runs, then the mux).
#include <string>
#include <vector>

namespace host {

struct EncoderSettings {
  std::string ffmpeg;      // the program
  std::string extension;   // of the output, with the dot: ".mkv"
  int fps = 70;
  int width = 0, height = 0;  // 0: 640x400 with 5:6 pixels (4:3 on screen)
};

// The file name's extension in lower case (".mkv" also for "SHOW.MKV"), or empty when its last
// component has none.
std::string fileExtension(const std::string& path);

// The encoder reading raw 4:2:0 frames on its standard input (640x400, or the chosen size) and
// writing the picture to `videoPath` (Matroska).
std::vector<std::string> encoderCommand(const EncoderSettings& s, const std::string& videoPath);
// Puts picture and sound into the container named by `output`'s extension.
std::vector<std::string> muxCommand(const EncoderSettings& s, const std::string& videoPath,
                                    const std::string& audioPath, const std::string& output);

}  // namespace host
