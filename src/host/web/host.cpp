#include "host/web/host.h"

#include "host/audio_sink.h"
#include "host/pc/machine.h"
#include "host/web/page.h"

namespace host::web {
namespace {

// How far the kit mixes ahead of the clock (the heard time): enough for the page's sound queue
// to play on through a stall of the page's thread of a quarter of a second and more.
constexpr double kLeadSeconds = 0.5;

class PageSoundQueue final : public AudioSink {
 public:
  explicit PageSoundQueue(int rate) : rate_(rate) {}
  int sampleRate() const override { return rate_; }
  int channels() const override { return 2; }
  std::int64_t leadFrames() const override { return static_cast<std::int64_t>(rate_ * kLeadSeconds); }
  void write(const std::int16_t* samples, std::size_t frames) override {
    pageAudioWrite(samples, static_cast<int>(frames));
  }

 private:
  int rate_;
};

// The run is always in virtual time, so the machine has no window open: the picture reaches
// the page from every scan-out, in the canvas's own form, in one place the page reads it from.
void showInPage(Nanos, const std::uint8_t* pixels, const std::uint8_t* dac) {
  static std::uint8_t rgba[kDisplayBytes * 4];
  scanoutRgba(pixels, dac, rgba);
  pageShowPicture(rgba);
}

}  // namespace

void startPage() {
  addScanoutListener(showInPage);
  if (const int rate = pageAudioRate()) {
    static PageSoundQueue queue(rate);
    setAudioSink(&queue);
  }
}

}  // namespace host::web
