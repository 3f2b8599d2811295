// The BIOS rules over a platform's key press, for a platform whose character comes already
// shifted (the browser's KeyboardEvent.key); the SDL platform's unshifted path is keymap_test.
#include <gtest/gtest.h>

#include "host/pc/bios_keys.h"

namespace {

TEST(BiosKeyPress, ShiftedCharactersAsTheLayoutGaveThem) {
  struct Case {
    const char* what;
    host::PcKey key;
    int character;
  };
  auto shifted = [](std::uint8_t scan, int character, bool shift, bool ctrl = false, bool alt = false) {
    host::PcKey k;
    k.scan = scan;
    k.character = character;
    k.shifted = true;
    k.shift = shift;
    k.ctrl = ctrl;
    k.alt = alt;
    return k;
  };
  const Case cases[] = {
      {"Shift+A gives A once, not back to a", shifted(0x1E, 'A', true), 'A'},
      {"Caps Lock's A stays", shifted(0x1E, 'A', false), 'A'},
      // Shift+7 on a German layout is '/', which a US shift would turn into '?'.
      {"a shifted symbol is not shifted again", shifted(0x08, '/', true), '/'},
      {"Ctrl+letter is the control code", shifted(0x2E, 'c', false, true), 3},
      {"Ctrl+symbol gives none", shifted(0x0C, '-', false, true), 0},
      {"Alt+letter gives the scan code alone", shifted(0x2D, 'x', false, false, true), 0},
      {"Escape", shifted(0x01, 0, false), 27},
      {"Ctrl+Enter is line feed", shifted(0x1C, 0, false, true), '\n'},
      {"Shift+Tab gives none", shifted(0x0F, 0, true), 0},
  };
  for (const auto& c : cases) {
    const host::KeyPress press = host::biosKeyPress(c.key);
    EXPECT_EQ(press.scan, c.key.scan) << c.what;
    EXPECT_EQ(press.character, c.character) << c.what;
  }
}

TEST(BiosKeyPress, KeypadByItsFlagNotItsScanCode) {
  host::PcKey key;
  key.scan = 0x48;  // keypad 8 and the up arrow
  key.numLock = true;
  EXPECT_EQ(host::biosKeyPress(key).character, 0) << "the up arrow";
  key.keypad = true;
  EXPECT_EQ(host::biosKeyPress(key).character, '8');
  key.numLock = false;
  EXPECT_EQ(host::biosKeyPress(key).character, 0);
  key.scan = 0x1C;
  EXPECT_EQ(host::biosKeyPress(key).character, '\r') << "keypad Enter";
  key.scan = 0;
  EXPECT_EQ(host::biosKeyPress(key).scan, 0) << "no such key";
}

}  // namespace
