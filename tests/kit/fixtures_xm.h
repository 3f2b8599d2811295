#pragma once
// Writes small XM modules in memory for the loader and player tests.
#include <cstdint>
#include <string>
#include <vector>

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

// squareSong with its one sample `frames` long and unlooped: big enough, loaded, to run a
// memory limit dry (the loader keeps samples as floats).
inline Song songWithLongSample(std::size_t frames) {
  Song s = squareSong();
  s.instruments[0].samples[0].frames.assign(frames, 1);
  s.instruments[0].samples[0].loopType = 0;
  return s;
}

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint32_t v) { bytes.push_back(std::uint8_t(v)); }
  void u16(std::uint32_t v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); }
  void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void text(const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(i < s.size() ? std::uint8_t(s[i]) : 0);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(v >> (8 * i));
  }
};

inline std::vector<std::uint8_t> build(const Song& song) {
  Writer w;
  w.text("Extended Module: ", 17);
  w.text("fixture", 20);
  w.u8(0x1A);
  w.text(song.tracker, 20);
  w.u16(0x0104);
  w.u32(276);
  w.u16(std::uint32_t(song.orders.size()));
  w.u16(song.restart);
  w.u16(song.channels);
  w.u16(std::uint32_t(song.patterns.size()));
  w.u16(std::uint32_t(song.instruments.size()));
  w.u16(song.linear ? 1 : 0);
  w.u16(song.speed);
  w.u16(song.bpm);
  for (std::size_t i = 0; i < 256; ++i) w.u8(i < song.orders.size() ? song.orders[i] : 0);
  for (const Pattern& p : song.patterns) {
    w.u32(9);
    w.u8(0);
    w.u16(p.rows);
    std::size_t sizeAt = w.bytes.size();
    w.u16(0);
    std::size_t start = w.bytes.size();
    for (std::size_t i = 0; i < std::size_t(p.rows) * song.channels; ++i) {
      Cell c = i < p.cells.size() ? p.cells[i] : Cell{};
      std::uint8_t flags = 0x80 | (c.note ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume ? 4 : 0) |
                           (c.effect ? 8 : 0) | (c.param ? 16 : 0);
      w.u8(flags);
      if (c.note) w.u8(c.note);
      if (c.instrument) w.u8(c.instrument);
      if (c.volume) w.u8(c.volume);
      if (c.effect) w.u8(c.effect);
      if (c.param) w.u8(c.param);
    }
    std::size_t packed = w.bytes.size() - start;
    w.bytes[sizeAt] = std::uint8_t(packed);
    w.bytes[sizeAt + 1] = std::uint8_t(packed >> 8);
  }
  for (const Instrument& ins : song.instruments) {
    std::size_t start = w.bytes.size();
    w.u32(ins.samples.empty() ? 29 : 263);
    w.text("instrument", 22);
    w.u8(0);
    w.u16(std::uint32_t(ins.samples.size()));
    if (!ins.samples.empty()) {
      w.u32(40);
      for (int i = 0; i < 96; ++i) w.u8(0);
      for (std::size_t i = 0; i < 12; ++i) {
        bool has = i < ins.volumeEnvelope.size();
        w.u16(has ? ins.volumeEnvelope[i].first : 0);
        w.u16(has ? ins.volumeEnvelope[i].second : 0);
      }
      for (int i = 0; i < 48; ++i) w.u8(0);
      w.u8(std::uint32_t(ins.volumeEnvelope.size()));
      w.u8(0);
      w.u8(ins.volumeSustain == 0xFF ? 0 : ins.volumeSustain);
      const bool loop = ins.volumeLoopStart != 0xFF;
      w.u8(loop ? ins.volumeLoopStart : 0), w.u8(loop ? ins.volumeLoopEnd : 0);
      w.u8(0), w.u8(0), w.u8(0);
      std::uint8_t type = ins.volumeEnvelope.empty() ? 0 : 1;
      if (ins.volumeSustain != 0xFF) type |= 2;
      if (loop) type |= 4;
      w.u8(type);
      w.u8(0);
      w.u8(ins.vibratoType), w.u8(ins.vibratoSweep), w.u8(ins.vibratoDepth), w.u8(ins.vibratoRate);
      w.u16(ins.fadeout);
      w.u16(0);
      while (w.bytes.size() < start + 263) w.u8(0);
    }
    for (const Sample& s : ins.samples) {
      std::uint32_t unit = s.sixteenBit ? 2 : 1;
      w.u32(std::uint32_t(s.frames.size()) * unit);
      w.u32(s.loopStart * unit);
      w.u32(s.loopLength * unit);
      w.u8(s.volume);
      w.u8(std::uint8_t(s.finetune));
      w.u8(s.loopType | (s.sixteenBit ? 0x10 : 0));
      w.u8(s.panning);
      w.u8(std::uint8_t(s.relativeNote));
      w.u8(0);
      w.text("sample", 22);
    }
    for (const Sample& s : ins.samples) {
      std::int16_t previous = 0;
      for (std::int16_t v : s.frames) {
        std::int16_t delta = std::int16_t(v - previous);
        previous = v;
        if (s.sixteenBit) w.u16(std::uint16_t(delta));
        else w.u8(std::uint8_t(delta));
      }
    }
  }
  return w.bytes;
}

}  // namespace xmfix
