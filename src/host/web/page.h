#pragma once
// The browser host's line to the page around it (page.js): the picture, the sound queue, the
// page's clock and its key events. Everything runs on the page's one thread.
#include <cstdint>

namespace host::web {

// Shows one scanned-out picture, 320x200 8-bit RGBA. The page reads it when it draws (until the
// next picture or the run's end), so it stays where it is until then.
void pageShowPicture(const std::uint8_t* rgba);
// The picture as the page shows it, kept under `name` for whoever asks the page for it.
void pageKeepPicture(const char* name, const std::uint8_t* rgb);
void pageSetTitle(const char* title);
// The display went back to text mode: the page shows its text screen, cleared, in the picture's place.
void pageTextMode();

// Returns once the page's clock has reached `seconds`, yielding to the page in between: the
// time the listener has heard, or, in the page's virtual mode, at once but for a short yield
// now and then so that the page stays alive.
void pageWaitUntil(double seconds);

// The sound output: its mixing rate, 0 when the page has none.
int pageAudioRate();
// Queues interleaved stereo frames after those queued before.
void pageAudioWrite(const std::int16_t* samples, int frames);

// The next key press the page took since the last call, or false. A code below 0 is a stop request.
constexpr int kPageKeypad = 0x100;  // in `code`, beside the PC scan code
constexpr int kPageShift = 1, kPageCtrl = 2, kPageAlt = 4, kPageCapsLock = 8, kPageNumLock = 16;
struct PageKey {
  int code = 0;       // the physical key's PC scan code, with kPageKeypad for the keypad's keys
  int character = 0;  // what the layout made of the press, Shift and Caps Lock applied; 0 for none
  int modifiers = 0;  // kPageShift | kPageCtrl | ...
};
bool pageNextKey(PageKey& key);
// The BIOS key a page key became, as it goes into the keyboard buffer (the page lists them).
void pageKeyTaken(int scan, int character);

}  // namespace host::web
