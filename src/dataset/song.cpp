#include "dataset/song.h"

#include "dataset/arrangement.h"

namespace mk {
namespace {

const Chord kAm = {"A-1", {"A-3", "C-4", "E-4"}, {"A-4", "C-5", "E-5", "A-5"}};
const Chord kF = {"F-1", {"A-3", "C-4", "F-4"}, {"F-4", "A-4", "C-5", "F-5"}};
const Chord kC = {"C-2", {"G-3", "C-4", "E-4"}, {"C-5", "E-5", "G-5", "C-6"}};
const Chord kG = {"G-1", {"G-3", "B-3", "D-4"}, {"G-4", "B-4", "D-5", "G-5"}};
const Chord kEm = {"E-1", {"G-3", "B-3", "E-4"}, {"E-4", "G-4", "B-4", "E-5"}};
const Chord kDm = {"D-2", {"A-3", "D-4", "F-4"}, {"D-5", "F-5", "A-5", "D-6"}};

const Progression kVerse = {&kAm, &kF, &kC, &kG};
const Progression kLift = {&kF, &kG, &kEm, &kAm};
const Progression kDream = {&kDm, &kAm, &kF, &kEm};
const Progression kAnthem = {&kC, &kG, &kAm, &kF};

// Lead phrases, one token per sixteenth (see melody()).
const char* kPhraseA =
    "A-4 . . C-5 . . E-5 . . . D-5 . C-5 . . . "
    "A-4 . . C-5 . . F-5 . . . E-5 . C-5 . . . "
    "G-4 . . C-5 . . E-5 . . . G-5 . E-5 . D-5 . "
    "D-5 . . . . . B-4 . . . . . ^ . . . ";
const char* kPhraseB =
    "A-4 . . C-5 . . E-5 . . . A-5 . G-5 . E-5 . "
    "F-5 . . E-5 . . C-5 . . . A-4 . C-5 . . . "
    "E-5 . . D-5 . . C-5 . . . D-5 . E-5 . . . "
    "D-5 . . . . . . . ~B-4 . . . ^ . . . ";
const char* kPhraseLift =
    "C-6 . . A-5 . . F-5 . . . A-5 . C-6 . . . "
    "D-6 . . B-5 . . G-5 . . . B-5 . D-6 . . . "
    "E-6 . . . B-5 . . . G-5 . . . E-5 . ~G-5 . "
    "~A-5 . . . . . . . . . . . ^ . . . ";
const char* kPhraseDream =
    "F-5 . . . . . E-5 . D-5 . . . A-4 . . . "
    "C-5 . . . . . . . E-5 . . . . . . . "
    "A-5 . . . G-5 . . . F-5 . . . C-5 . . . "
    "B-4 . . . . . . . ~E-5 . . . ^ . . . ";
// The greetings' own tunes over kAnthem: a call, its answer and a high hook.
const char* kPhraseCall =
    "E-5 . . G-5 . . C-6 . . . B-5 . G-5 . . . "
    "D-5 . . G-5 . . B-5 . . . A-5 . G-5 . . . "
    "C-6 . . . B-5 . A-5 . . . E-5 . . . G-5 . "
    "A-5 . . . . . G-5 . F-5 . . . ~E-5 . ^ . ";
const char* kPhraseAnswer =
    "G-5 . E-5 . G-5 . . C-6 . . . . B-5 . . . "
    "B-5 . G-5 . D-5 . . G-5 . . . . A-5 . . . "
    "A-5 . E-5 . C-5 . . E-5 . . . . G-5 . F-5 . "
    "F-5 . . . A-5 . . . C-6 . . . . . ^ . ";
const char* kPhraseHook =
    "G-5 . . . . . . . C-6 . . . D-6 . E-6 . "
    "D-6 . . . . . B-5 . . . G-5 . . . . . "
    "C-6 . . . . . E-6 . . . A-5 . . . C-6 . "
    "~D-6 . . . . . . . C-6 . . . ^ . . . ";
const char* kPhraseEnd =
    "E-5 . . . D-5 . . . C-5 . . . A-4 . . . "
    "C-5 . . . . . . . A-4 . . . . . . . "
    "G-4 . . . . . . . E-4 . . . G-4 . . . "
    "A-4 . . . . . . . . . . . . . . . ";
// --- the sections, in order ---

XmPattern intro() {  // order 0: the title waits for sync 1
  PatternWriter w(128);
  chords(w, kDream, 40);
  for (int bar = 0; bar < 4; ++bar)  // the pads swell in
    for (int v = 0; v < 3; ++v) w.cell(bar * kRowsPerBar, kChPad1 + v).volume = std::uint8_t(0x10 + 16 + bar * 8);
  arpeggio(w, kDream, 26, 2);
  w.sync(64, 1);
  crashAt(w, 64, 40);
  return w.take();
}

XmPattern title() {  // order 1: the title is on screen
  PatternWriter w(128);
  chords(w, kVerse, 44);
  arpeggio(w, kVerse, 30);
  bassLine(w, kVerse, Bass::Held, 48);
  drums(w, Drums::Sparse, 2);
  w.play(96, kChFx, note("C-4"), kRiser, 30);
  return w.take();
}

// Orders 2 to 5: the cloud, one counted beat every half bar.
XmPattern cloud(int part) {
  PatternWriter w(128);
  chords(w, part % 2 ? kLift : kVerse, 40);
  arpeggio(w, part % 2 ? kLift : kVerse, 28, 0, part % 2 ? Figure::Broken : Figure::Roll);
  bassLine(w, part % 2 ? kLift : kVerse, Bass::Held, 54);
  drums(w, Drums::HalfTime);
  if (part == 0) {
    w.sync(0, 7);
    crashAt(w, 0);
  }
  if (part == 1) melody(w, kPhraseA, 0, 44);
  if (part == 2) melody(w, kPhraseB, 0, 44);
  if (part == 3) melody(w, kPhraseLift, 0, 40, -12);
  for (int row = (part == 0 ? 16 : 0); row < 128; row += 16) w.beat(row, 2);
  return w.take();
}

// Order 6: the cloud's last beats, the white-out and a snare run into the tunnel.
XmPattern whiteout() {
  PatternWriter w(128);
  chords(w, kVerse, 44);
  bassLine(w, kVerse, Bass::Held, 54);
  drums(w, Drums::HalfTime, 0, 2);
  arpeggio(w, kVerse, 26);
  for (int row = 0; row <= 64; row += 16) w.beat(row, 2);  // beats 32 to 36 of the cloud
  crashAt(w, 64);
  w.play(64, kChKick, note("C-4"), kKick);
  w.play(66, kChFx, note("C-4"), kRiser, 48);
  for (int row = 96; row < 128; row += 2) {
    const int vol = 18 + (row - 96) * 3 / 2;
    w.play(row, kChSnare, note("C-4"), kSnare, vol);
  }
  for (int row = 96; row < 128; row += 8) w.beat(row);  // the tunnel's first beats
  return w.take();
}

// Orders 7 and 8: the tunnel, a counted beat on every kick.
XmPattern tunnel(int part) {
  PatternWriter w(256);
  const auto& prog = part == 0 ? kVerse : kLift;
  chords(w, prog, 40);
  bassLine(w, prog, part == 0 ? Bass::Eighths : Bass::Syncopated, 56);
  arpeggio(w, prog, part == 0 ? 24 : 30, 0, part == 0 ? Figure::Roll : Figure::Pulse);
  drums(w, part == 0 ? Drums::Drive : Drums::Drive16);
  crashAt(w, 0);
  crashAt(w, 128, 48);
  melody(w, part == 0 ? kPhraseA : kPhraseLift, 0, 46, part == 0 ? 0 : -12);
  melody(w, kPhraseB, 4, 46);
  const int last = part == 0 ? 256 : 248;
  for (int row = 0; row < last; row += 8) w.beat(row);
  if (part == 1) w.sync(252, 9);
  return w.take();
}

// Order 9: the interlude, where the skip word lands; no drums at first, then a build.
XmPattern interlude() {
  PatternWriter w(256);
  chords(w, kDream, 46);
  arpeggio(w, kDream, 24, 4);
  bassLine(w, kDream, Bass::Held, 44);
  melody(w, kPhraseDream, 0, 40);
  melody(w, kPhraseDream, 4, 42);
  drums(w, Drums::Sparse, 4);
  w.play(192, kChFx, note("C-4"), kRiser, 44);
  return w.take();
}

// Orders 10 to 13: the greetings, one counted sync 13 every two bars. A section of their own in
// C major (C G Am F): a shuffled groove, a walking bass, a falling arpeggio, a call and answer.
XmPattern greetings(int part) {
  PatternWriter w(256);
  chords(w, kAnthem, part == 2 ? 46 : 40);
  crashAt(w, 0);
  if (part == 2) {
    // A breather: four bars of pads, held bass and the high hook, then a four-to-the-floor build
    // and a snare run into the last part.
    bassLine(w, kAnthem, Bass::Held, 48);
    arpeggio(w, kAnthem, 22, 0, Figure::Pulse);
    melody(w, kPhraseHook, 0, 42);
    drums(w, Drums::Sparse, 0, 4);
    drums(w, Drums::Drive, 4);
    for (int row = 224; row < 256; row += 2) w.play(row, kChSnare, note("C-4"), kSnare, 16 + (row - 224));
    w.play(192, kChFx, note("C-4"), kRiser, 40);
  } else {
    bassLine(w, kAnthem, Bass::Walking, 54);
    arpeggio(w, kAnthem, part == 3 ? 30 : 26, 0, part == 1 ? Figure::Broken : Figure::Falling);
    drums(w, part == 3 ? Drums::Shuffle16 : Drums::Shuffle);
    melody(w, part == 1 ? kPhraseAnswer : kPhraseCall, 0, 46);
    melody(w, part == 1 ? kPhraseHook : kPhraseAnswer, 4, 46);
    crashAt(w, 128, 48);
  }
  if (part == 0) w.sync(0, 12);
  for (int row = (part == 0 ? 64 : 0); row < 256; row += 64) w.sync(row, 13);
  return w.take();
}

XmPattern outro() {  // order 14: sync 14, the end picture
  PatternWriter w(128);
  w.sync(0, 14);
  crashAt(w, 0);
  chords(w, kVerse, 42);
  bassLine(w, kVerse, Bass::Held, 50);
  drums(w, Drums::Sparse, 0, 2);
  melody(w, kPhraseEnd, 0, 42);
  return w.take();
}

XmPattern finale() {  // order 15: the last chord rings out, then sync 12 ends the show
  PatternWriter w(128);
  const Chord& c = kAm;
  for (int v = 0; v < 3; ++v) w.play(0, kChPad1 + v, note(c.voices[v]), kPad, 48);
  w.play(0, kChBass, note(c.root) + 12, kBass, 56);
  w.play(0, kChKick, note("C-4"), kKick);
  crashAt(w, 0);
  w.play(0, kChLead, note("A-4"), kLead, 40);
  for (int ch : {kChPad1, kChPad2, kChPad3, kChBass, kChLead}) w.play(48, ch, kKeyOff, 0);
  w.sync(112, 12);
  return w.take();
}

}  // namespace

XmModule makeSong() {
  XmModule m;
  m.name = "afterglow";
  m.channels = kChannelCount;
  m.speed = 3;
  m.bpm = 125;
  m.instruments = makeInstruments();
  m.patterns.push_back(intro());
  m.patterns.push_back(title());
  for (int part = 0; part < 4; ++part) m.patterns.push_back(cloud(part));
  m.patterns.push_back(whiteout());
  m.patterns.push_back(tunnel(0));
  m.patterns.push_back(tunnel(1));
  m.patterns.push_back(interlude());
  for (int part = 0; part < 4; ++part) m.patterns.push_back(greetings(part));
  m.patterns.push_back(outro());
  m.patterns.push_back(finale());
  for (int i = 0; i < int(m.patterns.size()); ++i) m.orders.push_back(i);
  m.restart = 9;
  return m;
}

}  // namespace mk
