// The presenter of the seam. Every run in the browser is in virtual time, which has no window:
// the picture reaches the page from the scan-out (host.cpp), and only what text mode and the
// title do to a window is left here.
#include "host/presenter.h"

#include "host/web/page.h"

namespace host {

void keepSignalsFromPlatform() {}
bool probeWindowSystem() { return true; }
bool openWindow(const DisplayOptions&, std::string*) { return false; }
bool windowOpen() { return false; }
void showInWindow(const std::uint8_t*) {}
void pumpWindowEvents() {}

// Text mode: the picture goes black, as a closed window leaves nothing of it.
void closeWindow() {
  static const std::uint8_t kBlack[kDisplayBytes * 3] = {};
  web::pageShowPicture(kBlack);
}

void setWindowTitle(const std::string& title) { web::pageSetTitle(title.c_str()); }

}  // namespace host
