#pragma once
// The browser host's line to the page around it (page.js): the picture, the sound queue, the
// page's clock and its key events. Everything runs on the page's one thread.
#include <cstdint>

namespace host::web {

// Shows one scanned-out picture, 320x200 8-bit RGB.
void pageShowPicture(const std::uint8_t* rgb);
// The picture as the page shows it, kept under `name` for whoever asks the page for it.
void pageKeepPicture(const char* name, const std::uint8_t* rgb);
void pageSetTitle(const char* title);

// Returns once the page's clock has reached `seconds`, yielding to the page in between: the
// time the listener has heard, or, in the page's virtual mode, at once but for a short yield
// now and then so that the page stays alive.
void pageWaitUntil(double seconds);

// The sound output: its mixing rate, 0 when the page has none.
int pageAudioRate();
// Queues interleaved stereo frames after those queued before.
void pageAudioWrite(const std::int16_t* samples, int frames);

// The next key press the page took since the last call (code: the physical key's PC scan code,
// with 0x100 for the keypad's keys; then the character the layout gives, 0 for none; then the
// modifier bits 1 shift, 2 ctrl, 4 alt, 8 caps lock, 16 num lock), or false.
struct PageKey {
  int code = 0;
  int character = 0;
  int modifiers = 0;
};
bool pageNextKey(PageKey& key);

}  // namespace host::web
