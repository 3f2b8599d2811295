// xmkit_play.h's pause, heard through SDL's disk driver (it writes what the device is given to a
// file at the device's pace): while paused the device gets silence and the song stands; after it,
// the song goes on from the same frame, so what is heard is the render with a gap in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "fixtures_xm.h"
#include "support/temp_dir.h"
#include "xmkit/xmkit_play.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr std::uint32_t kRate = 22050;

struct EnvVar {
  EnvVar(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~EnvVar() { unsetenv(name_); }
  const char* name_;
};

std::vector<std::int16_t> readSamples(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  return samples;
}

// Waits (at most 10 s) until `done` holds.
template <typename Done>
bool waitFor(Done&& done) {
  for (const auto end = steady_clock::now() + std::chrono::seconds(10); steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

xmkit* loadedHandle(const std::vector<std::uint8_t>& song) {
  xmkit* handle = xmkit_new();
  EXPECT_EQ(xmkit_load_memory(handle, song.data(), song.size()), XMKIT_OK);
  EXPECT_EQ(xmkit_set_rate(handle, kRate), XMKIT_OK);
  // Nearest samples of a square wave: no sample of the song is 0 once its note has begun.
  EXPECT_EQ(xmkit_set_interpolation(handle, XMKIT_INTERPOLATION_NONE), XMKIT_OK);
  return handle;
}

TEST(XmkitPlayer, PauseHoldsTheSongAndHandsTheDeviceSilence) {
  const testing_support::TempDir dir("xmkit-pause");
  const fs::path heardFile = dir.path() / "heard.raw";
  const std::vector<std::uint8_t> song = xmfix::build(xmfix::syncSong());  // 0.54 s

  xmkit* reference = loadedHandle(song);
  std::vector<std::int16_t> rendered(2 * kRate);
  rendered.resize(2 * xmkit_render_int16(reference, rendered.data(), kRate));
  xmkit_free(reference);

  xmkit* handle = loadedHandle(song);
  {
    const EnvVar driver("SDL_AUDIODRIVER", "disk");
    const EnvVar file("SDL_DISKAUDIOFILE", heardFile.string());
    xmkit_player* player = xmkit_play(handle);
    ASSERT_NE(player, nullptr) << xmkit_error_message(handle);
    xmkit_position at{};
    ASSERT_TRUE(waitFor([&] { return xmkit_player_position(player, &at) == XMKIT_OK && at.seconds > 0.1; }));
    xmkit_player_pause(player, 1);
    xmkit_player_pause(player, 1);  // twice is once
    xmkit_position paused{};
    xmkit_player_position(player, &paused);
    // The device takes a tenth of a second of silence.
    const auto sizeAtPause = fs::file_size(heardFile);
    ASSERT_TRUE(waitFor([&] { return fs::file_size(heardFile) > sizeAtPause + kRate * 4 / 10 + 8192; }));
    xmkit_position later{};
    xmkit_player_position(player, &later);
    EXPECT_EQ(later.frame, paused.frame) << "the song stands";
    EXPECT_EQ(xmkit_player_done(player), 0);
    xmkit_player_pause(player, 0);
    EXPECT_TRUE(waitFor([&] { return xmkit_player_done(player) == 1; }));
    xmkit_player_close(player);
  }
  xmkit_free(handle);

  // Heard: the render up to the pause, silence, then the rest of the render.
  const std::vector<std::int16_t> heard = readSamples(heardFile);
  const auto isZero = [](std::int16_t s) { return s == 0; };
  const auto from = heard.begin() + 2 * kRate / 20;  // after the note's first ramp
  const auto gap = std::find_if(from, heard.end(), isZero);
  const auto resumed = std::find_if_not(gap, heard.end(), isZero);
  ASSERT_NE(resumed, heard.end());
  const std::size_t before = std::size_t(gap - heard.begin()), silence = std::size_t(resumed - gap);
  ASSERT_LT(before, rendered.size());
  EXPECT_GE(silence, 2u * kRate / 10);
  EXPECT_TRUE(std::equal(rendered.begin(), rendered.begin() + std::ptrdiff_t(before), heard.begin()));
  const std::size_t rest = rendered.size() - before;
  ASSERT_GE(std::size_t(heard.end() - resumed), rest);
  EXPECT_TRUE(std::equal(rendered.begin() + std::ptrdiff_t(before), rendered.end(), resumed)) << "on from the same frame";
  EXPECT_TRUE(std::all_of(resumed + std::ptrdiff_t(rest), heard.end(), isZero));
}

}  // namespace
