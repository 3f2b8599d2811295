// The presenter of the seam. Every run in the browser is in virtual time, which has no window:
// the picture reaches the page from the scan-out (host.cpp), and only what text mode and the
// title do to a window is left here.
#include "host/presenter.h"

#include "host/web/page.h"

namespace host {

void keepSignalsFromPlatform() {}

namespace {

class PagePresenter final : public Presenter {
 public:
  bool probe() override { return true; }
  bool open(const DisplayOptions&, std::string*) override { return false; }
  bool isOpen() const override { return false; }
  void show(const std::uint8_t*) override {}
  void pumpEvents() override {}
  // Text mode: the page shows the text screen the console prints on.
  void close() override { web::pageTextMode(); }
  void setTitle(const std::string& title) override { web::pageSetTitle(title.c_str()); }
};

}  // namespace

Presenter& platformPresenter() {
  static PagePresenter presenter;
  return presenter;
}

}  // namespace host
