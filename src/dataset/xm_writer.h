#pragma once
// An Extended Module (XM 1.04) in memory and its encoder: the default music is written with it,
// and so are the small modules the tests build.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mk {

struct XmCell {
  std::uint8_t note = 0;  // 1..96 = C-0..B-7, 97 = key off
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;  // volume column byte (0x10..0x50 = volume 0..64)
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
  bool empty() const { return !note && !instrument && !volume && !effect && !param; }
};

struct XmPattern {
  int rows = 64;
  std::vector<XmCell> cells;  // rows * channels, row by row; cells missing at the end are empty
};

struct XmEnvelope {
  std::vector<std::pair<int, int>> points;  // (tick, value 0..64), at most 12
  int sustain = -1;                         // point index, -1 none
  int loopStart = -1, loopEnd = -1;
};

enum class XmLoop : std::uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct XmSample {
  std::string name;
  std::vector<std::int16_t> pcm;  // -128..127 when stored as 8-bit
  bool sixteenBit = true;
  XmLoop loop = XmLoop::None;
  int loopStart = 0, loopLength = 0;  // frames
  int volume = 64;
  int finetune = 0;
  int relativeNote = 0;
  int panning = 128;
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;  // every note plays the first; none: a header of 29 bytes
  XmEnvelope volumeEnvelope;
  int fadeout = 0;
  int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
  std::string name;
  std::string tracker = "mkdata";  // the header's "tracker name", which players read as the writer
  int channels = 8;
  int speed = 6, bpm = 125;
  int restart = 0;
  bool linearFrequencies = true;  // else the Amiga period table
  std::vector<int> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

std::vector<std::uint8_t> encodeXm(const XmModule& module);

}  // namespace mk
