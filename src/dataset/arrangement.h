#pragma once
// The tools the song is written with: a pattern writer, chords, and the parts each instrument
// plays (bass lines, arpeggio figures, lead phrases with their echo, drum grooves).
#include <string>
#include <vector>

#include "dataset/instruments.h"
#include "dataset/song.h"
#include "dataset/xm_writer.h"

namespace mk {

constexpr int kRowsPerStep = 2;     // speed 3: one sixteenth note is two rows
constexpr int kRowsPerBar = 32;     // 4/4, sixteen steps
constexpr std::uint8_t kSync = 32;  // effect W
constexpr std::uint8_t kKeyOff = 97;
constexpr int kEchoRows = 3 * kRowsPerStep;  // echoes follow a dotted eighth later
constexpr int kPanLeft = 0x10, kPanRight = 0xF0;

// "A-4", "C#5" -> XM note number (C-0 = 1).
int note(const std::string& name);

struct Chord {
  const char* root;  // bass note
  const char* voices[3];
  const char* arp[4];
};
using Progression = std::vector<const Chord*>;  // one chord a bar, repeated

// One pattern of the module being written; cells outside it are ignored.
class PatternWriter {
 public:
  explicit PatternWriter(int rows) { p_.rows = rows, p_.cells.assign(std::size_t(rows) * kChannelCount, XmCell{}); }
  XmCell& cell(int row, int ch) { return p_.cells[std::size_t(row) * kChannelCount + ch]; }
  void play(int row, int ch, int n, int ins, int vol = -1) {
    if (row < 0 || row >= p_.rows) return;
    XmCell& c = cell(row, ch);
    c.note = std::uint8_t(n);
    c.instrument = std::uint8_t(ins);
    if (vol >= 0) c.volume = std::uint8_t(0x10 + std::min(vol, 64));
  }
  void effect(int row, int ch, int fx, int param) {
    if (row < 0 || row >= p_.rows) return;
    cell(row, ch).effect = std::uint8_t(fx);
    cell(row, ch).param = std::uint8_t(param);
  }
  void sync(int row, int value) { effect(row, kChSync, kSync, value); }
  // A counted beat for the scenes: sync 5, then 0 `length` rows later. The tunnel flashes while
  // the value is 5, so its beats last one row; the cloud's last two, to be seen at any frame rate.
  void beat(int row, int length = 1) {
    sync(row, 5);
    sync(row + length, 0);
  }
  int rows() const { return p_.rows; }
  XmPattern take() { return std::move(p_); }

 private:
  XmPattern p_;
};

int barsOf(const PatternWriter& w);

// Pad chords on channels 5 to 7, one a bar, spread from left to right.
void chords(PatternWriter& w, const Progression& prog, int vol);

enum class Bass { Held, Eighths, Syncopated, Walking };
void bassLine(PatternWriter& w, const Progression& prog, Bass style, int vol);

// Arpeggio figures over the four chord tones: rolling up and down, broken, pulsing on the top and
// falling with rests;
// the notes alternate between the sides and echo from across.
enum class Figure { Roll, Broken, Pulse, Falling };
void arpeggio(PatternWriter& w, const Progression& prog, int vol, int fromBar = 0, Figure figure = Figure::Roll);

// A phrase, one token per sixteenth ("A-4" a note, "~A-4" glides into it, "." holds, "^" releases),
// on the lead channel, echoed three sixteenths later and softer from the right, and as much
// again later, softer still, from the left.
void melody(PatternWriter& w, const char* phrase, int startBar, int vol, int transpose = 0);

enum class Drums { None, HalfTime, Drive, Drive16, Sparse, Shuffle, Shuffle16 };
void drums(PatternWriter& w, Drums style, int fromBar = 0, int toBar = 1000);

void crashAt(PatternWriter& w, int row, int vol = 64);

}  // namespace mk
