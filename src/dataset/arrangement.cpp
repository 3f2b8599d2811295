/*
 * Writes the parts of the song into one pattern through PatternWriter. Each part turns bars and
 * sixteenth steps into rows, bar * 32 + step * 2, and looks its pitches up with note(). Rows past
 * the end are dropped by the writer, so echoes may run over the edge without a test here. The
 * parts that follow a Progression repeat it to fill the pattern, so it needs at least one chord.
 */
#include "dataset/arrangement.h"

#include <algorithm>
#include <sstream>

namespace mk {

// "A-4", "C#5" -> XM note number (C-0 = 1).
int note(const std::string& name) {
  // The index of the matching name is the semitone: "A-4" is 4 * 12 + 9 + 1 = 58. Natural notes
  // carry a dash, which keeps "C-" and "C#" apart, and the octave is a single digit.
  static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int s = 0; s < 12; ++s)
    if (name.compare(0, 2, names[s]) == 0) return (name[2] - '0') * 12 + s + 1;
  // An unknown name gives 0, which is an empty note in an XM cell.
  return 0;
}

// Counts whole bars only; rows left over after the last one get no notes from the loops below.
int barsOf(const PatternWriter& w) { return w.rows() / kRowsPerBar; }

void chords(PatternWriter& w, const Progression& prog, int vol) {
  // Low voice to the left, middle one to the right, top one left of centre.
  static const int kPadPans[3] = {kPanLeft, kPanRight, 0x60};
  for (int bar = 0; bar < barsOf(w); ++bar) {
    // With four chords, bar 5 takes chord 1 again.
    const Chord& c = *prog[std::size_t(bar) % prog.size()];
    for (int v = 0; v < 3; ++v) {
      w.play(bar * kRowsPerBar, kChPad1 + v, note(c.voices[v]), kPad, vol);
      // Effect 8 sets the panning and shares the cell with the note, so it applies from the note's
      // start.
      w.effect(bar * kRowsPerBar, kChPad1 + v, 0x08, kPadPans[v]);
    }
  }
}

// Held notes, driving eighths with octave lifts, a syncopated sixteenth figure, or eighths walking
// through root, fifth and octave.
void bassLine(PatternWriter& w, const Progression& prog, Bass style, int vol) {
  for (int bar = 0; bar < barsOf(w); ++bar) {
    // The bass sounds an octave above the written root.
    const int root = note(prog[std::size_t(bar) % prog.size()]->root) + 12;
    const int r0 = bar * kRowsPerBar;
    if (style == Bass::Syncopated) {
      // The two tables run in parallel: entry 2 is step 6, row 12 of the bar, lifted an octave.
      // Every second entry is 8 softer.
      static const int steps[] = {0, 3, 6, 8, 10, 11, 14};
      static const int lift[] = {0, 0, 12, 0, 12, 0, 7};
      for (int i = 0; i < 7; ++i)
        w.play(r0 + steps[i] * kRowsPerStep, kChBass, root + lift[i], kBass, i % 2 ? vol - 8 : vol);
      continue;
    }
    if (style == Bass::Walking) {
      static const int walk[] = {0, 0, 7, 12, 0, 7, 12, 7};
      for (int i = 0; i < 8; ++i) w.play(r0 + i * 2 * kRowsPerStep, kChBass, root + walk[i], kBass, i % 2 ? vol - 8 : vol);
      continue;
    }
    if (style == Bass::Held) {
      // Rows 0, 20 and 28 are steps 0, 10 and 14, each strike softer than the one before.
      w.play(r0, kChBass, root, kBass, vol);
      w.play(r0 + 20, kChBass, root, kBass, vol - 12);
      w.play(r0 + 28, kChBass, root + 12, kBass, vol - 16);
      continue;
    }
    // Eighths with an octave lift on the offbeats.
    for (int s = 0; s < 16; s += 2) w.play(r0 + s * kRowsPerStep, kChBass, s % 4 == 2 ? root + 12 : root, kBass,
                                           s % 4 == 2 ? vol - 10 : vol);
  }
}

void arpeggio(PatternWriter& w, const Progression& prog, int vol, int fromBar, Figure figure) {
  static const int figures[4][16] = {{0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 2, 1, 3},
                                     {0, 2, 1, 3, 0, 2, 1, 3, 2, 0, 3, 1, 2, 0, 3, 1},
                                     {0, 3, 1, 3, 2, 3, 1, 3, 0, 3, 1, 3, 2, 3, 1, 2},
                                     {3, 2, 1, -1, 3, 2, 0, -1, 3, 1, 2, 0, -1, 2, 1, -1}};  // -1: a rest
  // The enum value is the table row, so Figure and the table must keep the same order.
  const int* order = figures[int(figure)];
  for (int bar = fromBar; bar < barsOf(w); ++bar) {
    const Chord& c = *prog[std::size_t(bar) % prog.size()];
    for (int s = 0; s < 16; ++s) {
      // Quarter beats keep the full volume, the other even steps lose 5 and odd steps 10: at vol
      // 40, steps 0 to 3 play at 40, 30, 35 and 30.
      const int accent = s % 4 == 0 ? 0 : (s % 2 ? 10 : 5), row = bar * kRowsPerBar + s * kRowsPerStep;
      // A rest must be caught before its -1 is used as an index into the chord's notes.
      if (order[s] < 0) continue;
      // Notes step from side to side; each echoes a dotted eighth later from the other side.
      const int n = note(c.arp[order[s]]), pan = s % 2 ? kPanRight : kPanLeft;
      w.play(row, kChArp, n, kPluck, vol - accent);
      w.effect(row, kChArp, 0x08, pan);
      w.play(row + kEchoRows, kChArpEcho, n, kPluck, (vol - accent) / 3);
      // Mirrors the side: 0x10 becomes 0xEF and 0xF0 becomes 0x0F.
      w.effect(row + kEchoRows, kChArpEcho, 0x08, 0xFF - pan);
    }
  }
}

void melody(PatternWriter& w, const char* phrase, int startBar, int vol, int transpose) {
  std::istringstream in(phrase);
  std::string token;
  int step = 0;
  while (in >> token) {
    // Each token is one step, so the fourth token of a phrase from bar 1 lands on row 32 + 6 = 38.
    const int row = startBar * kRowsPerBar + step * kRowsPerStep;
    if (token == "^") {
      w.play(row, kChLead, kKeyOff, 0);
      // The echoes need key-offs of their own at the same delays, or they would ring on after the
      // lead is released.
      w.play(row + kEchoRows, kChEcho, kKeyOff, 0);
      w.play(row + 2 * kEchoRows, kChEcho2, kKeyOff, 0);
    } else if (token != ".") {
      // "~" glides into the note from the one before.
      const bool glide = token[0] == '~';
      const int n = note(glide ? token.substr(1) : token) + transpose;
      // A glide leaves the instrument column at 0 and uses effect 3, which slides the sounding
      // note towards the new pitch instead of striking it again.
      w.play(row, kChLead, n, glide ? 0 : kLead, vol);
      if (glide) w.effect(row, kChLead, 0x03, 0x28);
      // A ping-pong echo: right, then softer on the left.
      w.play(row + kEchoRows, kChEcho, n, kLead, vol / 3);
      w.effect(row + kEchoRows, kChEcho, 0x08, kPanRight);
      // At vol 60 the two echoes play at 20 and 10.
      w.play(row + 2 * kEchoRows, kChEcho2, n, kLead, vol / 6);
      w.effect(row + 2 * kEchoRows, kChEcho2, 0x08, kPanLeft);
    }
    // "." only moves on a step, so the note before it keeps sounding.
    ++step;
  }
}

void drums(PatternWriter& w, Drums style, int fromBar, int toBar) {
  // toBar is exclusive and cut to the pattern, so the default of 1000 means up to the end.
  for (int bar = fromBar; bar < std::min(barsOf(w), toBar); ++bar) {
    const int r0 = bar * kRowsPerBar;
    // Bars 3, 7 and so on, counted from the pattern's start and not from fromBar, carry the fills.
    const bool lastBar = bar % 4 == 3;
    for (int s = 0; s < 16; ++s) {
      const int row = r0 + s * kRowsPerStep;
      switch (style) {
        case Drums::None:
          break;
        case Drums::Sparse:
          if (s == 0) w.play(row, kChKick, note("C-4"), kKick, 48);
          if (s % 4 == 2) w.play(row, kChHats, note("C-4"), kHatClosed, 24);
          break;
        case Drums::HalfTime:
          // Without a volume argument play() leaves the volume column alone.
          if (s == 0 || s == 6 || (lastBar && s == 11)) w.play(row, kChKick, note("C-4"), kKick);
          if (s == 8) w.play(row, kChSnare, note("C-4"), kSnare);
          if (s % 2 == 0) w.play(row, kChHats, note("C-4"), s % 4 == 2 ? kHatOpen : kHatClosed, s % 4 ? 28 : 20);
          break;
        case Drums::Shuffle16:
        case Drums::Shuffle:
          // Kick on one and the "and" of three, ghost snares around the backbeat, hats on every
          // sixteenth (offbeats only, softly, without the 16) and an open hat before each snare.
          if (s == 0 || s == 10 || (lastBar && s == 14)) w.play(row, kChKick, note("C-4"), kKick);
          if (s == 4 || s == 12) w.play(row, kChSnare, note("C-4"), kSnare);
          // The ghost hits play at 12; the one closing a fourth bar rises to 30 as a pickup.
          if (s == 7 || s == 15) w.play(row, kChSnare, note("C-4"), kSnare, s == 15 && lastBar ? 30 : 12);
          if (s == 3 || s == 11) w.play(row, kChHats, note("C-4"), kHatOpen, 22);
          else if (s % 2 == 0) w.play(row, kChHats, note("C-4"), kHatClosed, s % 4 ? 22 : 28);
          else if (style == Drums::Shuffle16) w.play(row, kChHats, note("C-4"), kHatClosed, 14);
          break;
        case Drums::Drive16:
        case Drums::Drive:
          if (s % 4 == 0) w.play(row, kChKick, note("C-4"), kKick);
          if (lastBar && s == 14) w.play(row, kChKick, note("C-4"), kKick, 40);
          if (s == 4 || s == 12) w.play(row, kChSnare, note("C-4"), kSnare);
          // A growing roll: steps 13, 14 and 15 play at 28, 36 and 44.
          if (lastBar && s >= 13) w.play(row, kChSnare, note("C-4"), kSnare, 20 + (s - 12) * 8);
          if (s % 4 == 2) w.play(row, kChHats, note("C-4"), kHatOpen, 26);
          else if (s % 2 == 1 && style == Drums::Drive16) w.play(row, kChHats, note("C-4"), kHatClosed, 16 + (s % 4 == 3) * 4);
          else if (s % 4 == 0 && !(s == 0)) w.play(row, kChHats, note("C-4"), kHatClosed, 24);
          break;
      }
    }
  }
}

void crashAt(PatternWriter& w, int row, int vol) { w.play(row, kChFx, note("C-4"), kCrash, vol); }

}  // namespace mk
