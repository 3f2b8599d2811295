// The calls into the page. Each hands its arguments to the page object the page gave the
// module (Module.page, see page/program.js, the program's thread); memory is read there straight
// from the heap.
#include "host/web/page.h"

#include <emscripten/emscripten.h>

#include <string>

#include "host/capture/picture_scaler.h"
#include "host/pc/machine.h"
#include "host/pc/pc_keys.h"

// The page is handed how to find the picture in the heap (which moves when memory grows).
EM_JS(void, jsShowPicture, (const std::uint8_t* rgba), { Module.page.showPicture(() => HEAPU8.subarray(rgba, rgba + 256000)); });

EM_JS(void, jsKeepPicture, (const char* name, const std::uint8_t* rgb), {
  Module.page.keepPicture(UTF8ToString(name), HEAPU8.subarray(rgb, rgb + 192000));
});

EM_JS(void, jsSetTitle, (const char* title), { Module.page.setTitle(UTF8ToString(title)); });

EM_JS(void, jsTextMode, (), { Module.page.textMode(); });

EM_JS(int, jsReady, (double seconds), { return Module.page.ready(seconds) ? 1 : 0; });

// The program's stack unwinds (Asyncify) until the page's promise settles. The program may end
// while it goes on (an exit unwinds as an ExitStatus): that is handed to the page instead of
// escaping as an unhandled rejection, which some browsers report as an error whatever the page does.
EM_JS(void, jsWaitUntil, (double seconds), {
  Asyncify.handleSleep((wakeUp) => {
    Module.page.waitUntil(seconds).then(() => {
      try {
        wakeUp();
      } catch (e) {
        Module.page.thrown(e);
      }
    });
  });
});

EM_JS(int, jsAudioRate, (), { return Module.page.audioRate(); });

EM_JS(void, jsAudioWrite, (const std::int16_t* samples, int frames), {
  Module.page.audioWrite(HEAP16.subarray(samples >> 1, (samples >> 1) + frames * 2), frames);
});

EM_JS(void, jsKeyTaken, (int scan, int character), { Module.page.keyTaken(scan, character); });

EM_JS(int, jsNextKey, (int* out), {
  const key = Module.page.nextKey();
  if (!key) return 0;
  HEAP32[out >> 2] = key.code;
  HEAP32[(out >> 2) + 1] = key.character;
  HEAP32[(out >> 2) + 2] = key.modifiers;
  return 1;
});

// The PC key table for the page's key translation (keys.js): "code scan keypad" a line.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webPcKeys() {
  static const std::string table = [] {
    std::string text;
    for (std::size_t i = 0; i < host::kPcKeyCount; ++i) {
      const host::PcKeyName& key = host::kPcKeys[i];
      text += key.code;
      text += ' ' + std::to_string(key.scan) + (key.keypad ? " 1\n" : " 0\n");
    }
    return text;
  }();
  return table.c_str();
}

// Where the page puts the picture in a box of `w` x `h` device pixels: the rectangle the window's
// sharp mode gives it, its width in the high 16 bits and its height in the low (the page centres
// it). A pure function, so the page may go on asking a run's module after that run has ended.
extern "C" EMSCRIPTEN_KEEPALIVE int webPictureFit(int w, int h) {
  const host::PixelRect r = host::pictureRect(host::Scaling::Sharp, w, h);
  return r.w << 16 | r.h;
}

namespace host::web {

static_assert(kDisplayBytes * 3 == 192000, "the page keeps 320x200 RGB pictures");
static_assert(kDisplayBytes * 4 == 256000, "the page shows 320x200 RGBA pictures");

void pageShowPicture(const std::uint8_t* rgba) { jsShowPicture(rgba); }
void pageKeepPicture(const char* name, const std::uint8_t* rgb) { jsKeepPicture(name, rgb); }
void pageSetTitle(const char* title) { jsSetTitle(title); }
void pageTextMode() { jsTextMode(); }
// Only a real wait unwinds the program's stack (Asyncify); most advances need none.
void pageWaitUntil(double seconds) {
  if (!jsReady(seconds)) jsWaitUntil(seconds);
}
int pageAudioRate() { return jsAudioRate(); }
void pageAudioWrite(const std::int16_t* samples, int frames) { jsAudioWrite(samples, frames); }

void pageKeyTaken(int scan, int character) { jsKeyTaken(scan, character); }

bool pageNextKey(PageKey& key) {
  int out[3];
  if (!jsNextKey(out)) return false;
  key = PageKey{out[0], out[1], out[2]};
  return true;
}

}  // namespace host::web
