// Key presses from the page as the PC keyboard and BIOS report them. The page gives the physical
// key's scan code (from KeyboardEvent.code) and the character its layout makes (KeyboardEvent.key);
// the BIOS's own rules for Ctrl, Alt and the keypad are applied here.
#include "host/web/keys.h"

#include <cctype>

namespace host::web {
namespace {

constexpr int kKeypad = 0x100;
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kNumLock = 16;

std::uint8_t keypadCharacter(std::uint8_t scan, bool numLock) {
  switch (scan) {
    case 0x1C: return '\r';
    case 0x35: return '/';
    case 0x37: return '*';
    case 0x4A: return '-';
    case 0x4E: return '+';
    default: break;
  }
  // 7 8 9 / 4 5 6 / 1 2 3 / 0 . in scan code order 0x47..0x53.
  constexpr const char* kDigits = "789-456+1230.";
  if (scan >= 0x47 && scan <= 0x53 && numLock) return static_cast<std::uint8_t>(kDigits[scan - 0x47]);
  return 0;
}

}  // namespace

KeyPress pageKeyPress(const PageKey& key) {
  KeyPress press;
  press.scan = static_cast<std::uint8_t>(key.code & 0xFF);
  if (press.scan == 0) return press;
  const bool ctrl = key.modifiers & kCtrl;
  const bool alt = key.modifiers & kAlt;
  if (key.code & kKeypad) {
    press.character = alt ? 0 : keypadCharacter(press.scan, key.modifiers & kNumLock);
    return press;
  }
  switch (press.scan) {
    case 0x01: press.character = 27; return press;
    case 0x1C: press.character = ctrl ? '\n' : '\r'; return press;
    case 0x0E: press.character = ctrl ? 0x7F : 8; return press;
    case 0x0F: press.character = (key.modifiers & (kShift | kCtrl)) ? 0 : 9; return press;
    default: break;
  }
  const int c = key.character;
  if (c < 0x20 || c >= 0x7F || alt) return press;  // Alt+key and the function keys: the scan code alone
  if (std::isalpha(c)) {
    press.character = ctrl ? static_cast<std::uint8_t>(std::tolower(c) - 'a' + 1) : static_cast<std::uint8_t>(c);
  } else if (!ctrl) {
    press.character = static_cast<std::uint8_t>(c);
  }
  return press;
}

}  // namespace host::web
