#pragma once
// The module's instruments, synthesised: drums from noise and swept sines, tonal voices from
// band-limited waves, each with its XM envelope and tuning.
#include <vector>

#include "dataset/xm_writer.h"

namespace mk {

// Instrument numbers as the patterns use them (1-based, as in the file).
enum Instrument : int {
  kKick = 1,
  kSnare,
  kHatClosed,
  kHatOpen,
  kCrash,
  kBass,
  kPad,
  kLead,
  kPluck,
  kRiser,
  kInstrumentCount = kRiser
};

std::vector<XmInstrument> makeInstruments();

}  // namespace mk
