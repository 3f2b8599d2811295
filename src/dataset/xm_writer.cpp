/*
 * Serialises a module into XM bytes, appended front to back in one buffer: header and order table,
 * then the patterns, then each instrument with its samples. Nothing is patched afterwards, so a
 * size that precedes its data must be known first; packPattern therefore packs into a buffer of
 * its own. Numbers are cut to their field's width without a range check, so keeping them in range
 * is up to the caller.
 */
#include "dataset/xm_writer.h"

#include <algorithm>

namespace mk {
namespace {

struct Out {
  std::vector<std::uint8_t> bytes;
  void u8(int v) { bytes.push_back(std::uint8_t(v & 0xFF)); }
  // Low byte first, so 0x0104 goes out as 04 01.
  void u16(int v) { u8(v), u8(v >> 8); }
  void u32(std::uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); }
  void text(const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(i < s.size() ? s[i] : 0);
  }
  void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
};

void packPattern(Out& out, const XmPattern& p, int channels) {
  Out data;
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < channels; ++c) {
      const std::size_t at = std::size_t(r) * channels + c;
      const XmCell cell = at < p.cells.size() ? p.cells[at] : XmCell{};
      // Bit 7 marks a packed cell and bits 0 to 4 tell which of the five bytes follow, in this
      // order. Note 49 with instrument 1 alone becomes 83 31 01, and an empty cell is the single
      // byte 80.
      int mask = 0x80;
      if (cell.note) mask |= 1;
      if (cell.instrument) mask |= 2;
      if (cell.volume) mask |= 4;
      if (cell.effect) mask |= 8;
      if (cell.param) mask |= 16;
      data.u8(mask);
      if (cell.note) data.u8(cell.note);
      if (cell.instrument) data.u8(cell.instrument);
      if (cell.volume) data.u8(cell.volume);
      if (cell.effect) data.u8(cell.effect);
      if (cell.param) data.u8(cell.param);
    }
  out.u32(9);  // pattern header length
  out.u8(0);   // packing type
  out.u16(p.rows);
  out.u16(int(data.bytes.size()));
  out.bytes.insert(out.bytes.end(), data.bytes.begin(), data.bytes.end());
}

void writeEnvelope(Out& out, const XmEnvelope& e) {
  for (std::size_t i = 0; i < 12; ++i) {
    if (i < e.points.size()) {
      out.u16(e.points[i].first);
      out.u16(e.points[i].second);
    } else {
      out.u16(0);
      out.u16(0);
    }
  }
}

void writeSampleHeader(Out& out, const XmSample& s) {
  const std::uint32_t unit = s.sixteenBit ? 2 : 1;  // lengths are in bytes
  out.u32(std::uint32_t(s.pcm.size()) * unit);
  out.u32(std::uint32_t(s.loopStart) * unit);
  out.u32(std::uint32_t(s.loopLength) * unit);
  out.u8(s.volume);
  out.u8(s.finetune);
  out.u8(int(s.loop) | (s.sixteenBit ? 0x10 : 0));
  out.u8(s.panning);
  out.u8(s.relativeNote);
  out.u8(0);
  out.text(s.name, 22);
}

void writeSampleData(Out& out, const XmSample& s) {
  std::int16_t previous = 0;
  for (std::int16_t x : s.pcm) {
    // The difference may wrap, because the reader's running sum wraps the same way. In 8 bits, 100
    // followed by -100 stores -200 as 56, and 100 + 56 = 156 reads back as -100.
    const auto delta = std::uint16_t(x - previous);  // delta coded
    previous = x;
    if (s.sixteenBit) out.u16(delta);
    else out.u8(delta);
  }
}

void writeInstrument(Out& out, const XmInstrument& ins) {
  const std::size_t start = out.bytes.size();
  // A header without samples ends after their count; one with samples is 263 bytes, as the
  // usual trackers write it.
  out.u32(ins.samples.empty() ? 29 : 263);
  out.text(ins.name, 22);
  out.u8(0);
  out.u16(int(ins.samples.size()));
  if (ins.samples.empty()) return;
  out.u32(40);  // sample header size
  out.zeros(96);  // every note plays sample 0
  const XmEnvelope& v = ins.volumeEnvelope;
  writeEnvelope(out, v);
  writeEnvelope(out, XmEnvelope{});
  out.u8(int(v.points.size()));
  out.u8(0);
  // An absent point, -1, is stored as 0; the type bits below tell it from a real index 0.
  out.u8(std::max(v.sustain, 0));
  out.u8(std::max(v.loopStart, 0));
  out.u8(std::max(v.loopEnd, 0));
  out.zeros(3);  // panning envelope sustain and loop
  int type = 0;
  if (!v.points.empty()) type |= 1;
  if (v.sustain >= 0) type |= 2;
  if (v.loopStart >= 0) type |= 4;
  out.u8(type);
  out.u8(0);
  out.u8(ins.vibratoType);
  out.u8(ins.vibratoSweep);
  out.u8(ins.vibratoDepth);
  out.u8(ins.vibratoRate);
  out.u16(ins.fadeout);
  // The fields above take 241 bytes, so this adds 22. A new field must fit in that space, or the
  // unsigned subtraction wraps.
  out.zeros(263 - (out.bytes.size() - start));
  // All the headers come before the first sample's data, hence two loops.
  for (const XmSample& s : ins.samples) writeSampleHeader(out, s);
  for (const XmSample& s : ins.samples) writeSampleData(out, s);
}

}  // namespace

std::vector<std::uint8_t> encodeXm(const XmModule& m) {
  Out out;
  out.text("Extended Module: ", 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.tracker, 20);
  out.u16(0x0104);
  // Counts itself: 4 bytes, eight 16-bit fields and the 256-byte order table.
  out.u32(276);  // header size from here on
  out.u16(int(m.orders.size()));
  out.u16(m.restart);
  out.u16(m.channels);
  out.u16(int(m.patterns.size()));
  out.u16(int(m.instruments.size()));
  out.u16(m.linearFrequencies ? 1 : 0);
  out.u16(m.speed);
  out.u16(m.bpm);
  for (std::size_t i = 0; i < 256; ++i) out.u8(i < m.orders.size() ? m.orders[i] : 0);
  for (const XmPattern& p : m.patterns) packPattern(out, p, m.channels);
  for (const XmInstrument& ins : m.instruments) writeInstrument(out, ins);
  return out.bytes;
}

}  // namespace mk
