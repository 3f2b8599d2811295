#pragma once
// SDL key events as the PC keyboard reports them.
#include "host/machine.h"

namespace host {

// The BIOS (scan code, character) pair for a key press, or scan 0 when the key has none.
// `shift`/`ctrl`/`alt` are the modifier states at the time of the press.
struct HostKey {
  int scancode = 0;  // SDL_Scancode
  int keycode = 0;   // SDL_Keycode (layout-aware)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};
KeyPress translateKey(const HostKey& key);

}  // namespace host
