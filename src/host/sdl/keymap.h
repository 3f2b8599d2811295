#pragma once
// SDL key events as the PC keyboard reports them.
#include "host/pc/bios_keys.h"
#include "host/pc/machine.h"

namespace host {

// The BIOS (scan code, character) pair for a key press, or scan 0 when the key has none.
struct HostKey : KeyModifiers {
  int scancode = 0;  // SDL_Scancode
  int keycode = 0;   // SDL_Keycode (layout-aware)
};
KeyPress translateKey(const HostKey& key);

}  // namespace host
