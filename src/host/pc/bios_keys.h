#pragma once
// Key presses as the PC's BIOS reports them: the set-1 scan code of the physical key and the
// character code it puts beside it. Each platform names the physical key and the character its
// layout gives; the BIOS's own rules for Ctrl, Alt, Shift, Caps Lock and the keypad are here.
#include <cstdint>

#include "host/pc/machine.h"

namespace host {

// The modifier states at the time of a press, as every platform reports them.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

struct PcKey : KeyModifiers {
  std::uint8_t scan = 0;  // the physical key's set-1 scan code; 0: the PC keyboard has no such key
  bool keypad = false;    // one of the keypad's keys (its scan codes are shared with the cursor keys)
  int character = 0;      // the character the layout gives the key (ASCII), 0 for none
  bool shifted = false;   // `character` already has Shift and Caps Lock applied (US layout otherwise)
};

// Scan 0 when the key has no scan code.
KeyPress biosKeyPress(const PcKey& key);

}  // namespace host
