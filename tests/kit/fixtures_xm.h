#pragma once
// Small XM modules in memory for the loader and player tests, written by the data set's encoder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dataset/xm_writer.h"

namespace xmfix {

struct Cell {
  std::uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Pattern {
  std::uint32_t rows = 64;
  std::vector<Cell> cells;  // rows * channels; missing cells are empty
  Cell& at(std::uint32_t row, std::uint32_t channel, std::uint32_t channels) {
    if (cells.size() < std::size_t(rows) * channels) cells.resize(std::size_t(rows) * channels);
    return cells[std::size_t(row) * channels + channel];
  }
};

struct Sample {
  std::vector<std::int16_t> frames;  // stored as 8-bit when !sixteenBit (values -128..127)
  bool sixteenBit = false;
  std::uint8_t loopType = 0;  // 0 none, 1 forward, 2 ping-pong
  std::uint32_t loopStart = 0, loopLength = 0;  // frames
  std::uint8_t volume = 64, panning = 128;
  std::int8_t finetune = 0, relativeNote = 0;
};

struct Instrument {
  std::vector<Sample> samples;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> volumeEnvelope;  // empty: off
  std::uint8_t volumeSustain = 0xFF;  // 0xFF: no sustain
  std::uint8_t volumeLoopStart = 0xFF, volumeLoopEnd = 0xFF;  // 0xFF: no loop
  std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;  // auto-vibrato
  std::uint16_t fadeout = 0;
};

struct Song {
  std::uint32_t channels = 2;
  std::uint16_t speed = 6, bpm = 125, restart = 0;
  bool linear = true;
  std::string tracker = "fixture writer";
  std::vector<std::uint8_t> orders{0};
  std::vector<Pattern> patterns{Pattern{}};
  std::vector<Instrument> instruments;
};

// A song with one instrument: a looped square wave, and `patterns` empty 64-row patterns.
inline Song squareSong(std::uint32_t channels = 2, std::uint32_t patterns = 1) {
  Song s;
  s.channels = channels;
  s.patterns.assign(patterns, Pattern{});
  s.orders.clear();
  for (std::uint32_t i = 0; i < patterns; ++i) s.orders.push_back(std::uint8_t(i));
  Sample square;
  for (int i = 0; i < 64; ++i) square.frames.push_back(i < 32 ? 100 : -100);
  square.loopType = 1;
  square.loopLength = 64;
  Instrument ins;
  ins.samples.push_back(square);
  s.instruments.push_back(ins);
  return s;
}

// Two orders of four rows at speed 3, BPM 125 (a row is 3 * 882 frames at 44.1 kHz): syncs on
// rows 0 and 2 of order 0 and row 1 of order 1, a pattern delay on row 2, so that nine rows play
// in 0.54 s.
inline Song syncSong() {
  Song s = squareSong(2, 2);
  s.speed = 3;
  s.patterns[0].rows = 4;
  s.patterns[1].rows = 4;
  s.patterns[0].at(0, 0, 2) = {49, 1, 0, 32, 1};
  s.patterns[0].at(2, 1, 2) = {0, 0, 0, 32, 0x0C};
  s.patterns[0].at(2, 0, 2) = {0, 0, 0, 0xE, 0xE1};
  s.patterns[1].at(1, 1, 2) = {0, 0, 0, 32, 255};
  return s;
}

// The module in the form the XM encoder takes, with the names every fixture carries.
inline mk::XmModule toModule(const Song& song) {
  mk::XmModule m;
  m.name = "fixture";
  m.tracker = song.tracker;
  m.channels = int(song.channels);
  m.speed = song.speed;
  m.bpm = song.bpm;
  m.restart = song.restart;
  m.linearFrequencies = song.linear;
  m.orders.assign(song.orders.begin(), song.orders.end());
  for (const Pattern& p : song.patterns) {
    mk::XmPattern out;
    out.rows = int(p.rows);
    for (const Cell& c : p.cells) out.cells.push_back({c.note, c.instrument, c.volume, c.effect, c.param});
    m.patterns.push_back(std::move(out));
  }
  for (const Instrument& ins : song.instruments) {
    mk::XmInstrument out;
    out.name = "instrument";
    mk::XmEnvelope& env = out.volumeEnvelope;
    for (const auto& [tick, value] : ins.volumeEnvelope) env.points.push_back({tick, value});
    env.sustain = ins.volumeSustain == 0xFF ? -1 : ins.volumeSustain;
    env.loopStart = ins.volumeLoopStart == 0xFF ? -1 : ins.volumeLoopStart;
    env.loopEnd = ins.volumeLoopStart == 0xFF ? -1 : ins.volumeLoopEnd;
    out.fadeout = ins.fadeout;
    out.vibratoType = ins.vibratoType;
    out.vibratoSweep = ins.vibratoSweep;
    out.vibratoDepth = ins.vibratoDepth;
    out.vibratoRate = ins.vibratoRate;
    for (const Sample& s : ins.samples) {
      mk::XmSample smp;
      smp.name = "sample";
      smp.pcm = s.frames;
      smp.sixteenBit = s.sixteenBit;
      smp.loop = mk::XmLoop(s.loopType);
      smp.loopStart = int(s.loopStart);
      smp.loopLength = int(s.loopLength);
      smp.volume = s.volume;
      smp.panning = s.panning;
      smp.finetune = s.finetune;
      smp.relativeNote = s.relativeNote;
      out.samples.push_back(std::move(smp));
    }
    m.instruments.push_back(std::move(out));
  }
  return m;
}

inline std::vector<std::uint8_t> build(const Song& song) { return mk::encodeXm(toModule(song)); }

// A sample of a big module: silent, `frames` long, unlooped or looped over its whole length.
// With `claimed` frames more than `frames`, its header lies: the file ends `frames` into it, as
// a cut file ends (the last sample only).
struct BigSample {
  bool sixteenBit = false;
  std::uint8_t loopType = 0;  // 0 none, 1 forward, 2 ping-pong
  std::uint32_t frames = 0;
  std::uint32_t claimed = 0;
};

// Writes squareSong's module with these samples instead of the square, fast and as a sparse file:
// the headers come from one-frame samples whose lengths are then set, and the data is a hole.
// `emptyPatterns` more patterns of 256 empty rows of 64 channels come before them. Returns the file's size.
inline std::uintmax_t writeBigModule(const std::string& path, const std::vector<BigSample>& big,
                                     std::uint32_t emptyPatterns = 0) {
  Song s = squareSong(emptyPatterns ? 64 : 2);
  s.patterns.resize(1 + emptyPatterns, Pattern{256, {}});
  auto& samples = s.instruments[0].samples;
  samples.clear();
  std::size_t dataBytes = 0, fullBytes = 0;
  for (const BigSample& b : big) {
    Sample one;
    one.frames = {0};
    one.sixteenBit = b.sixteenBit;
    samples.push_back(one);
    dataBytes += b.sixteenBit ? 2 : 1;
    fullBytes += std::size_t(b.frames) * (b.sixteenBit ? 2 : 1);
  }
  std::vector<std::uint8_t> bytes = build(s);
  const std::size_t dataAt = bytes.size() - dataBytes;
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
  };
  for (std::size_t i = 0; i < big.size(); ++i) {
    const std::size_t header = dataAt - 40 * (big.size() - i);  // length, loop start, loop length, ..., type
    const std::uint32_t length = std::max(big[i].frames, big[i].claimed) * (big[i].sixteenBit ? 2 : 1);
    put32(header, length);
    put32(header + 4, 0);
    put32(header + 8, big[i].loopType ? length : 0);
    bytes[header + 14] = std::uint8_t(big[i].loopType | (big[i].sixteenBit ? 0x10 : 0));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(dataAt));
  std::filesystem::resize_file(path, dataAt + fullBytes);
  return dataAt + fullBytes;
}

}  // namespace xmfix
