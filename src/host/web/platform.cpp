// The browser has no threads, so no real time: every run is on the page's clock, a virtual clock
// whose advances wait for the page (until the listener has heard that far, or in the page's
// virtual mode only for a short yield now and then). Key presses come in with each advance.
#include "host/platform.h"

#include "host/pc/bios_keys.h"
#include "host/pc/machine.h"
#include "host/presenter.h"
#include "host/web/page.h"

namespace host {
namespace {

// The page gives the physical key and the character its layout made of the press, Shift and
// Caps Lock applied (KeyboardEvent.key).
KeyPress biosKeyPressOf(const web::PageKey& key) {
  PcKey pc;
  pc.scan = static_cast<std::uint8_t>(key.code & 0xFF);
  pc.keypad = (key.code & web::kPageKeypad) != 0;
  pc.character = key.character;
  pc.shifted = true;
  pc.shift = key.modifiers & web::kPageShift;
  pc.ctrl = key.modifiers & web::kPageCtrl;
  pc.alt = key.modifiers & web::kPageAlt;
  pc.capsLock = key.modifiers & web::kPageCapsLock;
  pc.numLock = key.modifiers & web::kPageNumLock;
  return biosKeyPress(pc);
}

// Key codes below 0: the page asks the show to stop (Ctrl+Q there, as in the native window).
void takePageKeys() {
  web::PageKey key;
  while (web::pageNextKey(key)) {
    if (key.code < 0) {
      requestStop();
      continue;
    }
    const KeyPress press = biosKeyPressOf(key);
    if (press.scan == 0) continue;
    web::pageKeyTaken(press.scan, press.character);
    keyBufferPush(press);
  }
}

class PageClock final : public Clock {
 public:
  Nanos now() const override { return now_; }
  bool advanceTo(Nanos t) override {
    if (t <= now_) return false;
    web::pageWaitUntil(static_cast<double>(t) / kSecond);
    takePageKeys();
    now_ = t;
    return true;
  }
  bool movedByOwner() const override { return true; }

 private:
  Nanos now_ = 0;
};

std::unique_ptr<Clock> makePageClock(bool) { return std::make_unique<PageClock>(); }

// The page has no signals: its Stop button and Ctrl+Q come in with the keys.
void noStopEvents() {}

}  // namespace

const Platform& thisPlatform() {
  static const Platform page{"browser", false, platformPresenter, makePageClock, noStopEvents, keepSignalsFromPlatform};
  return page;
}

}  // namespace host
