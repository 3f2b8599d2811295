// The SDL platform's own threads, without a display or a sound card: the window's thread (SDL's
// dummy video driver) takes pictures and hands keys, Pause and Esc back through its inbox while
// the machine's thread shows and polls (a Pause after a stop holds nothing); SDL's audio thread
// (the dummy driver) pulls what the writer gave, in order, and holds it where it was through a
// pause, still pulling (silence). ThreadSanitizer runs these in test.sh's threaded stage.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio_device.h"
#include "host/clock.h"
#include "host/pc/machine.h"
#include "host/presenter.h"

namespace {

using namespace std::chrono_literals;

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pushKey(SDL_Scancode scancode, SDL_Keycode keycode) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

TEST(SdlWindowThread, KeysPauseAndStopComeBackWhilePicturesGoIn) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  host::Presenter& window = host::platformPresenter();
  host::DisplayOptions options;
  options.scale = 1;
  std::string error;
  ASSERT_TRUE(window.open(options, &error)) << error;
  host::keyBufferFlush();
  std::vector<std::uint8_t> picture(host::kDisplayBytes * 3);
  int keysSeen = 0;
  host::KeyPress key;
  // Pictures and the title go in, keys come out, both threads busy at once.
  for (int frame = 0; frame < 120; ++frame) {
    picture.assign(picture.size(), static_cast<std::uint8_t>(frame));
    window.show(picture.data());
    if (frame % 10 == 0) {
      window.setTitle("frame " + std::to_string(frame));
      pushKey(SDL_SCANCODE_A, SDLK_a);
    }
    window.pumpEvents();
    while (host::keyBufferRead(key)) {
      EXPECT_EQ(key.scan, 0x1E);
      EXPECT_EQ(key.character, 'a');
      ++keysSeen;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(waitFor([&] {
    window.pumpEvents();
    while (host::keyBufferRead(key)) ++keysSeen;
    return keysSeen == 12;
  })) << keysSeen << " of 12 keys";
  pushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE);
  EXPECT_TRUE(waitFor([] { return host::paused(); })) << "Pause did not pause";
  pushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE);
  EXPECT_TRUE(waitFor([] { return !host::paused(); })) << "Pause again did not go on";
  pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_TRUE(waitFor([] { return host::stopRequested(); })) << "Esc asked for no stop";
  window.pumpEvents();
  EXPECT_FALSE(host::keyBufferPeek(key)) << "Esc reached the show";
  // A Pause after the stop, before the show takes it, must not hold it: the key after it comes
  // back, and the show is not paused.
  pushKey(SDL_SCANCODE_PAUSE, SDLK_PAUSE);
  pushKey(SDL_SCANCODE_B, SDLK_b);
  EXPECT_TRUE(waitFor([&] {
    window.pumpEvents();
    return host::keyBufferRead(key);
  }));
  EXPECT_EQ(key.character, 'b');
  EXPECT_FALSE(host::paused()) << "a Pause after the stop held the show";
  window.close();
  EXPECT_FALSE(window.isOpen());
}

// Frame n of the stream holds n + 1 on the left and its negative on the right, so no frame of
// it is silence and each says where it was.
std::int16_t rampValue(std::int64_t frame) { return static_cast<std::int16_t>(1 + frame % 30000); }

TEST(SdlAudioDevice, ThePullsPlayTheStreamInOrderAndAPauseHoldsItWhereItWas) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::mutex mutex;
  std::vector<std::int16_t> pulled;
  std::size_t pulls = 0;
  const host::PullTap tap = [&](host::Nanos, const std::int16_t* samples, int frames) {
    std::lock_guard lock(mutex);
    ++pulls;
    for (int i = 0; i < frames; ++i) {
      if (samples[2 * i] == 0 && samples[2 * i + 1] == 0) continue;  // an underrun's silence
      pulled.push_back(samples[2 * i]);
      pulled.push_back(samples[2 * i + 1]);
    }
  };
  std::string error;
  auto device = host::openAudioDevice(host::AudioFormat{44100, 2}, &error, tap);
  ASSERT_TRUE(device) << error;
  std::int64_t written = 0;
  std::vector<std::int16_t> block;
  auto counted = [&](auto read) {
    std::lock_guard lock(mutex);
    return read();
  };
  // Writes ahead as the kit does for at least `during`, and on until `enough` holds (5 s at most).
  auto writeAhead = [&](std::chrono::milliseconds during, auto enough) {
    const auto until = std::chrono::steady_clock::now() + during, limit = until + 5s;
    while (std::chrono::steady_clock::now() < until || (!enough() && std::chrono::steady_clock::now() < limit)) {
      const std::int64_t want = device->mixTarget(host::now()) - written;
      block.clear();
      for (std::int64_t f = written; f < written + want; ++f) {
        block.push_back(rampValue(f));
        block.push_back(static_cast<std::int16_t>(-rampValue(f)));
      }
      if (want > 0) device->write(block.data(), static_cast<std::size_t>(want));
      written += std::max<std::int64_t>(want, 0);
      EXPECT_FALSE(device->failed());
      std::this_thread::sleep_for(3ms);
    }
  };
  const auto framesPulled = [&] { return counted([&] { return pulled.size() / 2; }); };
  writeAhead(300ms, [&] { return framesPulled() > 0; });
  // The pull under way when the pause came (if one was) ends first; the one after it began paused.
  const std::size_t pullsAtPause = counted([&] { return pulls; });
  host::setPaused(true);
  ASSERT_TRUE(waitFor([&] { return counted([&] { return pulls; }) >= pullsAtPause + 2; })) << "no pull while paused";
  const std::size_t beforePause = framesPulled();
  // Longer than a device may go without a pull before it counts as gone: a paused one still pulls.
  writeAhead(1200ms, [] { return true; });
  EXPECT_EQ(framesPulled(), beforePause) << "frames went out while paused";
  host::setPaused(false);
  writeAhead(300ms, [&] { return framesPulled() > beforePause + 44100 / 10; });
  device->close();
  std::lock_guard lock(mutex);
  const std::size_t frames = pulled.size() / 2;
  EXPECT_GT(frames, beforePause + 44100 / 10) << "too little played after the pause";
  EXPECT_LE(static_cast<std::int64_t>(frames), written);
  for (std::size_t f = 0; f < frames; ++f) {
    if (pulled[2 * f] != rampValue(static_cast<std::int64_t>(f)) || pulled[2 * f + 1] != -rampValue(static_cast<std::int64_t>(f))) {
      ADD_FAILURE() << "frame " << f << " of the stream is not where it belongs";
      break;
    }
  }
}

}  // namespace
