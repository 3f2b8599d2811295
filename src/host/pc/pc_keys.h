#pragma once
// The PC keyboard's keys under the names the platforms give them: the USB HID usage (SDL's
// scancodes are these numbers) and the browser's KeyboardEvent.code, each with its set-1 scan
// code. The one table both the window and the page translate key presses with.
#include <cstddef>
#include <cstdint>

namespace host {

struct PcKeyName {
  std::uint16_t usage;  // USB HID keyboard usage
  const char* code;     // W3C KeyboardEvent.code
  std::uint8_t scan;    // set-1 scan code
  bool keypad;          // one of the keypad's keys (its scan codes are shared with the cursor keys)
};

extern const PcKeyName kPcKeys[];
extern const std::size_t kPcKeyCount;

// nullptr for a key the PC keyboard does not have.
const PcKeyName* pcKeyByUsage(int usage);

}  // namespace host
