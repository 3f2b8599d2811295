// The calls into the page. Each hands its arguments to the page object the page gave the
// module (Module.page, see page/page.js); memory is read there straight from the heap.
#include "host/web/page.h"

#include <emscripten/emscripten.h>

#include "host/pc/machine.h"

EM_JS(void, jsShowPicture, (const std::uint8_t* rgb), { Module.page.showPicture(HEAPU8.subarray(rgb, rgb + 192000)); });

EM_JS(void, jsKeepPicture, (const char* name, const std::uint8_t* rgb), {
  Module.page.keepPicture(UTF8ToString(name), HEAPU8.subarray(rgb, rgb + 192000));
});

EM_JS(void, jsSetTitle, (const char* title), { Module.page.setTitle(UTF8ToString(title)); });

EM_JS(int, jsReady, (double seconds), { return Module.page.ready(seconds) ? 1 : 0; });

EM_ASYNC_JS(void, jsWaitUntil, (double seconds), { await Module.page.waitUntil(seconds); });

EM_JS(int, jsAudioRate, (), { return Module.page.audioRate(); });

EM_JS(void, jsAudioWrite, (const std::int16_t* samples, int frames), {
  Module.page.audioWrite(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2), frames);
});

EM_JS(int, jsNextKey, (int* out), {
  const key = Module.page.nextKey();
  if (!key) return 0;
  HEAP32[out >> 2] = key.code;
  HEAP32[(out >> 2) + 1] = key.character;
  HEAP32[(out >> 2) + 2] = key.modifiers;
  return 1;
});

namespace host::web {

static_assert(kDisplayBytes * 3 == 192000, "the page takes 320x200 RGB pictures");

void pageShowPicture(const std::uint8_t* rgb) { jsShowPicture(rgb); }
void pageKeepPicture(const char* name, const std::uint8_t* rgb) { jsKeepPicture(name, rgb); }
void pageSetTitle(const char* title) { jsSetTitle(title); }
// Only a real wait unwinds the program's stack (Asyncify); most advances need none.
void pageWaitUntil(double seconds) {
  if (!jsReady(seconds)) jsWaitUntil(seconds);
}
int pageAudioRate() { return jsAudioRate(); }
void pageAudioWrite(const std::int16_t* samples, int frames) { jsAudioWrite(samples, frames); }

bool pageNextKey(PageKey& key) {
  int out[3];
  if (!jsNextKey(out)) return false;
  key = PageKey{out[0], out[1], out[2]};
  return true;
}

}  // namespace host::web
