/*
 * Checks that an SDL key event turns into the scan code and character a PC BIOS would deliver. One
 * test runs a table of plain, shifted and modified keys, one the keypad under Num Lock, and the
 * last takes its cases from a text file, finding each key by name in the PC key table before
 * sending it through the same translation.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/pc/pc_keys.h"
#include "host/sdl/keymap.h"

namespace {

TEST(TranslateKey, BiosScanCodeAndCharacterPairs) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    bool shift, ctrl, alt, caps;
    int scan, character;
  };
  // SDL's keycode is the unshifted one, so the translation applies Shift and Caps Lock itself. On
  // a letter the two cancel out: A with both gives 'a'. Ctrl+C gives 3, the letter's place in the
  // alphabet, and Alt+X keeps its scan code with character 0.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, false, false, false, 0x01, 27},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, false, false, false, false, 0x1C, 13},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, false, false, false, false, 0x39, ' '},
      {SDL_SCANCODE_A, SDLK_a, false, false, false, false, 0x1E, 'a'},
      {SDL_SCANCODE_A, SDLK_a, true, false, false, false, 0x1E, 'A'},
      {SDL_SCANCODE_A, SDLK_a, false, false, false, true, 0x1E, 'A'},
      {SDL_SCANCODE_A, SDLK_a, true, false, false, true, 0x1E, 'a'},
      {SDL_SCANCODE_C, SDLK_c, false, true, false, false, 0x2E, 3},
      {SDL_SCANCODE_X, SDLK_x, false, false, true, false, 0x2D, 0},
      {SDL_SCANCODE_1, SDLK_1, true, false, false, false, 0x02, '!'},
      {SDL_SCANCODE_SLASH, SDLK_SLASH, true, false, false, false, 0x35, '?'},
      {SDL_SCANCODE_UP, SDLK_UP, false, false, false, false, 0x48, 0},
      {SDL_SCANCODE_F1, SDLK_F1, false, false, false, false, 0x3B, 0},
      {SDL_SCANCODE_F12, SDLK_F12, false, false, false, false, 0x58, 0},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, false, false, false, 0x1C, 13},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, false, false, false, 0, 0},  // modifiers alone: no key
      // The physical key decides the scan code, the layout the character (Z on a German keyboard).
      {SDL_SCANCODE_Y, SDLK_z, false, false, false, false, 0x15, 'z'},
  };
  for (const auto& c : cases) {
    host::HostKey key;
    key.scancode = c.scancode;
    key.keycode = c.keycode;
    key.shift = c.shift;
    key.ctrl = c.ctrl;
    key.alt = c.alt;
    key.capsLock = c.caps;
    const host::KeyPress press = host::translateKey(key);
    EXPECT_EQ(press.scan, c.scan) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(press.character, c.character) << SDL_GetScancodeName(c.scancode);
  }
}

TEST(TranslateKey, KeypadFollowsNumLock) {
  host::HostKey key;
  key.scancode = SDL_SCANCODE_KP_8;
  key.keycode = SDLK_KP_8;
  key.numLock = true;
  EXPECT_EQ(host::translateKey(key).character, '8');
  key.numLock = false;
  EXPECT_EQ(host::translateKey(key).character, 0);
  // Num Lock changes the character only; the scan code is 0x48 either way, shared with the up
  // arrow.
  EXPECT_EQ(host::translateKey(key).scan, 0x48);
}

}  // namespace

namespace {

// The same physical keys through the SDL map give what the page's map gives (the shared table).
TEST(TranslateKey, KeypadAndEnhancedKeysAsTheSharedTableSays) {
  std::ifstream cases(DEMO_SOURCE_DIR "/tests/support/extended_keys.txt");
  ASSERT_TRUE(cases) << "tests/support/extended_keys.txt";
  std::string line;
  int checked = 0;
  while (std::getline(cases, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, scan, character;
    // Each line holds a key name, a scan code in hexadecimal and a character code in decimal,
    // hence the different bases given to stoi below.
    fields >> code >> scan >> character;
    const host::PcKeyName* name = nullptr;
    for (std::size_t i = 0; i < host::kPcKeyCount; ++i)
      if (code == host::kPcKeys[i].code) name = &host::kPcKeys[i];
    ASSERT_NE(name, nullptr) << code;
    host::HostKey key;
    // SDL numbers its scancodes by USB keyboard usage, so the table's usage serves as one
    // directly. The macro below sets bit 30 to mark a key without a character: the up arrow, 0x52,
    // becomes 0x40000052.
    key.scancode = name->usage;
    key.keycode = SDL_SCANCODE_TO_KEYCODE(static_cast<SDL_Scancode>(name->usage));  // none of them types a character in SDL
    const host::KeyPress press = host::translateKey(key);
    EXPECT_EQ(press.scan, std::stoi(scan, nullptr, 16)) << code;
    EXPECT_EQ(press.character, std::stoi(character)) << code;
    ++checked;
  }
  // A file with nothing but comments would otherwise pass without a single key tested.
  EXPECT_GT(checked, 0);
}

}  // namespace
