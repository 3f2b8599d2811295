// SDL key presses as the PC keyboard reports them: the set-1 scan code of the physical key (the
// PC key table, host/pc/pc_keys), the character of the layout's key (SDL's keycode, unshifted);
// the BIOS rules are host/pc/bios_keys.
#include <SDL.h>

#include "host/pc/bios_keys.h"
#include "host/pc/pc_keys.h"
#include "host/sdl/keymap.h"

namespace host {

// SDL's scancodes are the USB HID usages the PC key table is indexed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_F12 == 0x45);
static_assert(SDL_SCANCODE_UP == 0x52 && SDL_SCANCODE_KP_DIVIDE == 0x54 && SDL_SCANCODE_KP_PERIOD == 0x63);

KeyPress translateKey(const HostKey& key) {
  PcKey pc;
  if (const PcKeyName* name = pcKeyByUsage(key.scancode)) {
    pc.scan = name->scan;
    pc.keypad = name->keypad;
  }
  pc.character = key.keycode >= 0x20 && key.keycode < 0x7F ? key.keycode : 0;
  static_cast<KeyModifiers&>(pc) = key;
  return biosKeyPress(pc);
}

}  // namespace host
