#pragma once
// The show's music, composed in code: sections, patterns and the sync commands that drive the show.
#include "dataset/xm_writer.h"

namespace mk {

// Channel layout of the module.
enum Channel : int {
  kChKick,
  kChSnare,
  kChHats,
  kChBass,
  kChPad1,
  kChPad2,
  kChPad3,
  kChLead,
  kChEcho,
  kChArp,
  kChFx,
  kChSync,
  kChEcho2,    // the lead's second echo, on the other side
  kChArpEcho,  // the arpeggio's echo, across from each note
  kChannelCount
};

XmModule makeSong();

}  // namespace mk
