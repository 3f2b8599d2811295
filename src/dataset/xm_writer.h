#pragma once
// An Extended Module (XM 1.04) as the generator builds it, and its encoder.
#include <cstdint>
#include <string>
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
  std::vector<XmCell> cells;  // rows * channels
};

struct XmEnvelope {
  std::vector<std::pair<int, int>> points;  // (tick, value 0..64), at most 12
  int sustain = -1;                         // point index, -1 none
  int loopStart = -1, loopEnd = -1;
};

struct XmSample {
  std::string name;
  std::vector<std::int16_t> pcm;
  int loopStart = 0, loopLength = 0;  // frames; loopLength 0: no loop
  int volume = 64;
  int finetune = 0;
  int relativeNote = 0;
  int panning = 128;
};

struct XmInstrument {
  std::string name;
  XmSample sample;
  XmEnvelope volumeEnvelope;
  int fadeout = 0;
  int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
  std::string name;
  int channels = 8;
  int speed = 6, bpm = 125;
  int restart = 0;
  std::vector<int> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

std::vector<std::uint8_t> encodeXm(const XmModule& module);

}  // namespace mk
