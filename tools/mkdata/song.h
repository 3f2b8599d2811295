#pragma once
// The show's music, composed in code: sections, patterns and the sync commands that drive the show.
#include "xm_writer.h"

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
  kChannelCount
};

XmModule makeSong();

}  // namespace mk
