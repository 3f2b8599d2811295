#include <gtest/gtest.h>

#include <SDL.h>

#include "host/sdl/keymap.h"

namespace {

TEST(TranslateKey, BiosScanCodeAndCharacterPairs) {
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    bool shift, ctrl, alt, caps;
    int scan, character;
  };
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
  EXPECT_EQ(host::translateKey(key).scan, 0x48);
}

}  // namespace
