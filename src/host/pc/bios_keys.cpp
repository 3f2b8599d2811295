/*
 * Turns one key press into the scan code and character pair the BIOS would report. Keypad keys are
 * settled first, then Escape, Enter, Backspace and Tab; what remains goes by the layout's
 * character. Each step returns once it has decided, so their order sets which rule wins.
 */
#include "host/pc/bios_keys.h"

#include <cctype>

namespace host {
namespace {

constexpr std::uint8_t kEscape = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;

char shiftedSymbol(char c) {
  constexpr const char* kPlain = "1234567890-=[]\\;',./`";
  constexpr const char* kShifted = "!@#$%^&*()_+{}|:\"<>?~";
  for (int i = 0; kPlain[i]; ++i)
    if (kPlain[i] == c) return kShifted[i];
  return c;
}

std::uint8_t keypadCharacter(std::uint8_t scan, bool numLock) {
  switch (scan) {
    case kEnter: return '\r';
    case 0x35: return '/';
    case 0x37: return '*';
    case 0x4A: return '-';
    case 0x4E: return '+';
    default: break;
  }
  // 7 8 9 - 4 5 6 + 1 2 3 0 . in scan code order from 0x47; the digits and the point only with Num Lock.
  constexpr const char* kKeys = "789-456+1230.";
  // '-' and '+' were answered above and only keep the index in step here: 0x4C - 0x47 = 5 gives
  // '5'.
  if (scan >= 0x47 && scan <= 0x53 && numLock) return static_cast<std::uint8_t>(kKeys[scan - 0x47]);
  return 0;
}

}  // namespace

KeyPress biosKeyPress(const PcKey& key) {
  KeyPress press;
  press.scan = key.scan;
  if (press.scan == 0) return press;
  if (key.keypad) {
    press.character = key.alt ? 0 : keypadCharacter(key.scan, key.numLock);
    return press;
  }
  // Decided before the Alt test below, so Alt+Enter still gives '\r'.
  switch (key.scan) {
    case kEscape: press.character = 27; return press;
    case kEnter: press.character = key.ctrl ? '\n' : '\r'; return press;
    case kBackspace: press.character = key.ctrl ? 0x7F : 8; return press;
    case kTab: press.character = (key.shift || key.ctrl) ? 0 : 9; return press;
    default: break;
  }
  const int code = key.character;
  if (code < 0x20 || code >= 0x7F || key.alt) return press;  // Alt+key, function and cursor keys: the scan code alone
  const char c = static_cast<char>(code);
  // Ctrl+C gives 3 whatever the case. Shift and Caps Lock together cancel out to lower case,
  // unless the layout has already applied them.
  if (std::isalpha(static_cast<unsigned char>(c))) {
    if (key.ctrl) press.character = static_cast<std::uint8_t>(std::tolower(c) - 'a' + 1);
    else if (key.shifted) press.character = static_cast<std::uint8_t>(c);
    else if (key.shift != key.capsLock) press.character = static_cast<std::uint8_t>(std::toupper(c));
    else press.character = static_cast<std::uint8_t>(std::tolower(c));
  } else if (!key.ctrl) {
    // With `shifted` set, a second mapping would be wrong: a layout's own '/' would become '?'.
    press.character = static_cast<std::uint8_t>(key.shift && !key.shifted ? shiftedSymbol(c) : c);
  }
  return press;
}

}  // namespace host
