#pragma once
// Keys typed at chosen clock times, the way a test drives the show's keyboard without a window:
// DEMO_KEYS="1.5:Space,60:KeyA" puts each key into the BIOS keyboard buffer at the first refresh
// or idle poll at or after its time (seconds of the machine's clock, so show time, counted from the
// skip with the skip word). Names are the PC key table's (KeyboardEvent.code: KeyA, Digit1, Space,
// Enter, Escape, F1, ArrowUp, Numpad5 ...), each with the character a US layout gives it unshifted.
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/pc/machine.h"

namespace host {

struct TimedKey {
  Nanos at = 0;
  KeyPress press;
};

// "T:NAME[,T:NAME...]", the entries in any order (keys at one time are typed as listed); empty:
// none. False, with `error`, for an entry that is not a finite time from 0 on and a key's name.
bool parseKeyScript(const std::string& text, std::vector<TimedKey>* keys, std::string* error);
// The keys to type from now on, replacing any earlier ones: those `text` names (nullptr: none).
// False, with `error`, as parseKeyScript.
bool useKeyScript(const char* text, std::string* error);
// Puts every key whose time has come by `now` into the keyboard buffer (the machine's polls).
void typeScriptedKeys(Nanos now);

}  // namespace host
