// xmkit's C API (xmkit/xmkit.h): its errors, rendering to the end, syncs, seeks, information, and
// handles on threads of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/fixtures_xm.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "xmkit/xmkit.h"

namespace fs = std::filesystem;

namespace {

using Handle = std::unique_ptr<xmkit, decltype(&xmkit_free)>;
Handle newHandle() { return Handle(xmkit_new(), &xmkit_free); }

// xmfix::syncSong: nine rows of 2646 frames at 44.1 kHz, 0.54 s, with syncs.
constexpr std::uint64_t kRow = 3 * 882;
constexpr std::uint64_t kSongFrames = 9 * kRow;

std::vector<std::uint8_t> songBytes() { return xmfix::build(xmfix::syncSong()); }

Handle loaded() {
  Handle h = newHandle();
  const auto bytes = songBytes();
  EXPECT_EQ(xmkit_load_memory(h.get(), bytes.data(), bytes.size()), XMKIT_OK) << xmkit_error_message(h.get());
  return h;
}

// Renders to the end in blocks of `block` frames.
std::vector<std::int16_t> renderAll(xmkit* h, std::size_t block = 4096) {
  std::vector<std::int16_t> out, buffer(2 * block);
  while (std::size_t n = xmkit_render_int16(h, buffer.data(), block)) out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * std::ptrdiff_t(n));
  return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(XmkitApi, EachMisuseAndBadFileIsAnErrorCodeWithWordsAndChangesNothing) {
  testing_support::TempDir dir("xmkit");
  const auto bytes = songBytes();
  writeFile(dir / "junk.xm", {'n', 'o', 't', ' ', 'x', 'm'});
  writeFile(dir / "cut.xm", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 70));
  std::int16_t buffer[64];
  struct Case {
    const char* what;
    std::function<xmkit_error(xmkit*)> call;  // on a handle holding the song, played to its middle
    xmkit_error code;
    std::string words;  // part of the message
  } cases[] = {
      {"missing file", [&](xmkit* h) { return xmkit_load_file(h, (dir / "none.xm").c_str()); }, XMKIT_ERROR_FILE, "No such file"},
      {"a folder", [&](xmkit* h) { return xmkit_load_file(h, dir.str().c_str()); }, XMKIT_ERROR_FILE, "not a regular file"},
      {"not a module", [&](xmkit* h) { return xmkit_load_file(h, (dir / "junk.xm").c_str()); }, XMKIT_ERROR_FORMAT, "junk.xm: "},
      {"cut in its header", [&](xmkit* h) { return xmkit_load_file(h, (dir / "cut.xm").c_str()); }, XMKIT_ERROR_FORMAT, "offset"},
      {"cut in memory", [&](xmkit* h) { return xmkit_load_memory(h, bytes.data(), 70); }, XMKIT_ERROR_FORMAT, "offset"},
      {"null path", [](xmkit* h) { return xmkit_load_file(h, nullptr); }, XMKIT_ERROR_ARGUMENT, "null"},
      {"null data", [](xmkit* h) { return xmkit_load_memory(h, nullptr, 10); }, XMKIT_ERROR_ARGUMENT, "null"},
      {"null buffer", [](xmkit* h) { return xmkit_render_int16(h, nullptr, 10) == 0 ? xmkit_last_error(h) : XMKIT_OK; },
       XMKIT_ERROR_ARGUMENT, "null"},
      {"seek past the end", [](xmkit* h) { return xmkit_seek_time(h, 0.55); }, XMKIT_ERROR_RANGE, "0.54"},
      {"seek to no time", [](xmkit* h) { return xmkit_seek_time(h, -1); }, XMKIT_ERROR_ARGUMENT, "time"},
      {"seek past the orders", [](xmkit* h) { return xmkit_seek_order(h, 2, 0); }, XMKIT_ERROR_RANGE, "2 order"},
      {"seek past the rows", [](xmkit* h) { return xmkit_seek_order(h, 1, 4); }, XMKIT_ERROR_RANGE, "4 rows"},
      {"more bytes than any module", [&](xmkit* h) { return xmkit_load_memory(h, bytes.data(), std::size_t(1) << 30); },
       XMKIT_ERROR_FILE, "larger than any module"},
      {"rate too low", [](xmkit* h) { return xmkit_set_rate(h, 7999); }, XMKIT_ERROR_ARGUMENT, "8000"},
      {"rate too high", [](xmkit* h) { return xmkit_set_rate(h, 384001); }, XMKIT_ERROR_ARGUMENT, "384000"},
      {"no such interpolation", [](xmkit* h) { return xmkit_set_interpolation(h, xmkit_interpolation(3)); }, XMKIT_ERROR_ARGUMENT, "interpolation"},
      {"loops below for ever", [](xmkit* h) { return xmkit_set_loops(h, -2); }, XMKIT_ERROR_ARGUMENT, "loops"},
      {"gain too high", [](xmkit* h) { return xmkit_set_gain(h, 10001); }, XMKIT_ERROR_ARGUMENT, "gain"},
  };
  for (const Case& c : cases) {
    Handle h = loaded();
    ASSERT_EQ(xmkit_render_int16(h.get(), buffer, 32), 32u);
    EXPECT_EQ(c.call(h.get()), c.code) << c.what;
    EXPECT_EQ(xmkit_last_error(h.get()), c.code) << c.what;
    EXPECT_NE(std::string(xmkit_error_message(h.get())).find(c.words), std::string::npos)
        << c.what << ": " << xmkit_error_message(h.get());
    // The song loaded before plays on from where it was.
    xmkit_position at;
    ASSERT_EQ(xmkit_get_position(h.get(), &at), XMKIT_OK);
    EXPECT_EQ(at.frame, 32u) << c.what;
    EXPECT_EQ(renderAll(h.get()).size(), 2 * (kSongFrames - 32)) << c.what;
  }
}

TEST(XmkitApi, NullHandlesNothingLoadedAndRenderingAfterTheEnd) {
  std::int16_t buffer[64];
  float floats[64];
  xmkit_position position;
  xmkit_info info;
  EXPECT_EQ(xmkit_load_file(nullptr, "x.xm"), XMKIT_ERROR_ARGUMENT);
  EXPECT_EQ(xmkit_render_int16(nullptr, buffer, 32), 0u);
  EXPECT_EQ(xmkit_seek_time(nullptr, 0), XMKIT_ERROR_ARGUMENT);
  EXPECT_EQ(xmkit_get_position(nullptr, &position), XMKIT_ERROR_ARGUMENT);
  EXPECT_EQ(xmkit_get_info(nullptr, &info), XMKIT_ERROR_ARGUMENT);
  EXPECT_EQ(xmkit_last_error(nullptr), XMKIT_ERROR_ARGUMENT);
  EXPECT_STRNE(xmkit_error_message(nullptr), "");
  EXPECT_EQ(xmkit_ended(nullptr), 0);
  xmkit_free(nullptr);

  Handle empty = newHandle();
  EXPECT_EQ(xmkit_render_float(empty.get(), floats, 32), 0u);
  EXPECT_EQ(xmkit_last_error(empty.get()), XMKIT_ERROR_NO_MODULE);
  EXPECT_EQ(xmkit_seek_order(empty.get(), 0, 0), XMKIT_ERROR_NO_MODULE);
  EXPECT_EQ(xmkit_get_info(empty.get(), &info), XMKIT_ERROR_NO_MODULE);

  Handle h = loaded();
  renderAll(h.get());
  EXPECT_EQ(xmkit_ended(h.get()), 1);
  EXPECT_EQ(xmkit_render_int16(h.get(), buffer, 32), 0u);
  EXPECT_EQ(xmkit_last_error(h.get()), XMKIT_ERROR_ENDED);
  // A seek back plays again; a success clears the error.
  EXPECT_EQ(xmkit_seek_time(h.get(), 0.5), XMKIT_OK);
  EXPECT_EQ(xmkit_last_error(h.get()), XMKIT_OK);
  EXPECT_STREQ(xmkit_error_message(h.get()), "");
  EXPECT_EQ(xmkit_render_int16(h.get(), buffer, 32), 32u);
}

TEST(XmkitApi, RendersToTheEndInAnyBlocksAndSaysWhenItEnded) {
  Handle whole = loaded();
  std::vector<std::int16_t> once(2 * kSongFrames + 200);
  // Asked for more than there is: what there is, and the flag.
  EXPECT_EQ(xmkit_render_int16(whole.get(), once.data(), kSongFrames + 100), kSongFrames);
  EXPECT_EQ(xmkit_ended(whole.get()), 1);
  once.resize(2 * kSongFrames);
  ASSERT_NE(*std::max_element(once.begin(), once.end()), 0);
  for (std::size_t block : {1, 7, 1000, 2646}) {
    Handle h = loaded();
    EXPECT_EQ(renderAll(h.get(), block), once) << "blocks of " << block;
  }
  // Played once more: twice as long, the second time as the first.
  Handle twice = loaded();
  ASSERT_EQ(xmkit_set_loops(twice.get(), 1), XMKIT_OK);
  EXPECT_EQ(xmkit_seek_time(twice.get(), 0.6), XMKIT_OK);  // within the second time
  EXPECT_EQ(xmkit_seek_time(twice.get(), 0), XMKIT_OK);
  const std::vector<std::int16_t> looped = renderAll(twice.get());
  EXPECT_EQ(looped.size(), 2 * once.size());
  // At half the gain, half the level; the top of its range is taken.
  Handle half = loaded();
  ASSERT_EQ(xmkit_set_gain(half.get(), 50), XMKIT_OK);
  const std::vector<std::int16_t> halved = renderAll(half.get());
  ASSERT_EQ(halved.size(), once.size());
  for (std::size_t i = 0; i < once.size(); i += 97) EXPECT_NEAR(halved[i], once[i] / 2.0, 1.0) << i;
  EXPECT_EQ(xmkit_set_gain(half.get(), 10000), XMKIT_OK);
  // Float and 16-bit renders are the same sound.
  Handle f = loaded();
  std::vector<float> floats(2 * kSongFrames);
  ASSERT_EQ(xmkit_render_float(f.get(), floats.data(), kSongFrames), kSongFrames);
  for (std::size_t i = 0; i < floats.size(); i += 97) EXPECT_NEAR(floats[i] * 32768.0f, once[i], 1.0f) << i;
}

struct Sync {
  std::uint32_t value, order, row, channel;
  std::uint64_t frame;
  bool operator==(const Sync&) const = default;
};

void collect(void* user, std::uint32_t value, std::uint32_t order, std::uint32_t row, std::uint32_t channel, std::uint64_t frame) {
  static_cast<std::vector<Sync>*>(user)->push_back({value, order, row, channel, frame});
}

TEST(XmkitApi, SyncsComeWithTheirRowsFrameAndTheCallersPointer) {
  Handle h = loaded();
  std::vector<Sync> syncs;
  ASSERT_EQ(xmkit_set_sync_callback(h.get(), collect, &syncs), XMKIT_OK);
  renderAll(h.get(), 1000);
  const std::vector<Sync> expected = {
      {1, 0, 0, 0, 0}, {12, 0, 2, 1, 2 * kRow}, {12, 0, 2, 1, 3 * kRow}, {255, 1, 1, 1, 6 * kRow}};
  EXPECT_EQ(syncs, expected);
  // A seek passes over the syncs before it; one to a row gives that row's.
  syncs.clear();
  ASSERT_EQ(xmkit_seek_time(h.get(), 0.1), XMKIT_OK);
  EXPECT_TRUE(syncs.empty());
  ASSERT_EQ(xmkit_seek_order(h.get(), 1, 1), XMKIT_OK);
  EXPECT_EQ(syncs, (std::vector<Sync>{{255, 1, 1, 1, 6 * kRow}}));
  xmkit_set_sync_callback(h.get(), nullptr, nullptr);
  ASSERT_EQ(xmkit_seek_time(h.get(), 0), XMKIT_OK);
  renderAll(h.get());
  EXPECT_EQ(syncs.size(), 1u);
}

TEST(XmkitApi, ASeekToATimeSoundsAsTheWholeRenderFromThere) {
  Handle whole = loaded();
  const std::vector<std::int16_t> all = renderAll(whole.get());
  for (double seconds : {0.0, 0.1, 0.4, 0.54}) {
    Handle h = loaded();
    std::vector<std::int16_t> head(2 * 500);
    xmkit_render_int16(h.get(), head.data(), 500);  // a seek backwards too
    ASSERT_EQ(xmkit_seek_time(h.get(), seconds), XMKIT_OK) << seconds;
    const std::size_t from = 2 * std::size_t(seconds * 44100 + 0.5);
    xmkit_position at;
    xmkit_get_position(h.get(), &at);
    EXPECT_EQ(2 * at.frame, from);
    EXPECT_EQ(renderAll(h.get(), 333), std::vector<std::int16_t>(all.begin() + std::ptrdiff_t(from), all.end())) << seconds;
  }
  // A seek to a row of the first order plays there as the song does.
  Handle h = loaded();
  ASSERT_EQ(xmkit_seek_order(h.get(), 0, 3), XMKIT_OK);
  EXPECT_EQ(renderAll(h.get(), 333), std::vector<std::int16_t>(all.begin() + std::ptrdiff_t(2 * 4 * kRow), all.end()));
}

TEST(XmkitApi, PositionAndInformation) {
  Handle h = loaded();
  ASSERT_EQ(xmkit_seek_order(h.get(), 1, 1), XMKIT_OK);
  xmkit_position at;
  ASSERT_EQ(xmkit_get_position(h.get(), &at), XMKIT_OK);
  EXPECT_EQ(at.order, 1u);
  EXPECT_EQ(at.row, 1u);
  EXPECT_EQ(at.pattern, 1u);
  EXPECT_EQ(at.frame, 6 * kRow);  // where the song from its start reaches the row
  EXPECT_DOUBLE_EQ(at.seconds, 0.36);
  xmkit_info info;
  ASSERT_EQ(xmkit_get_info(h.get(), &info), XMKIT_OK);
  EXPECT_STREQ(info.title, "fixture");
  EXPECT_STREQ(info.tracker, "fixture writer");
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.instruments, 1u);
  EXPECT_EQ(info.patterns, 2u);
  EXPECT_EQ(info.orders, 2u);
  EXPECT_DOUBLE_EQ(info.seconds, 0.54);
  // At another rate the same time in the song.
  ASSERT_EQ(xmkit_set_rate(h.get(), 22050), XMKIT_OK);
  xmkit_get_position(h.get(), &at);
  EXPECT_EQ(at.frame, 6 * kRow / 2);
  ASSERT_EQ(xmkit_get_info(h.get(), &info), XMKIT_OK);
  EXPECT_DOUBLE_EQ(info.seconds, 0.54);
  EXPECT_EQ(renderAll(h.get()).size(), 2 * 3 * kRow / 2);
  // The rates at both ends of the range are taken.
  EXPECT_EQ(xmkit_set_rate(h.get(), XMKIT_MIN_RATE), XMKIT_OK);
  EXPECT_EQ(xmkit_set_rate(h.get(), XMKIT_MAX_RATE), XMKIT_OK);
  EXPECT_EQ(xmkit_version(), std::uint32_t(XMKIT_VERSION));
  EXPECT_EQ(XMKIT_VERSION >> 16, XMKIT_API_VERSION);
  EXPECT_STREQ(xmkit_version_string(), "1.0.0");
}

TEST(XmkitApi, LoadsFromAnyPathAndSaysWhatACutFileLacked) {
  testing_support::TempDir dir("xmkit");
  const auto bytes = songBytes();
  fs::create_directories(dir.path() / "sub");
  writeFile(dir / "song.xm", bytes);
  writeFile(dir / "cut.xm", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 10));
  Handle h = newHandle();
  const std::string up = (dir.path() / "sub" / ".." / "song.xm").string();
  ASSERT_EQ(xmkit_load_file(h.get(), up.c_str()), XMKIT_OK) << xmkit_error_message(h.get());
  EXPECT_STREQ(xmkit_load_warning(h.get()), "");
  ASSERT_EQ(xmkit_load_file(h.get(), (dir / "cut.xm").c_str()), XMKIT_OK) << xmkit_error_message(h.get());
  EXPECT_NE(std::string(xmkit_load_warning(h.get())).find("lacks 10"), std::string::npos) << xmkit_load_warning(h.get());
  EXPECT_EQ(renderAll(h.get()).size(), 2 * kSongFrames);
  // A longer song loaded over it is measured afresh.
  xmfix::Song longer = xmfix::syncSong();
  longer.orders = {0, 1, 1};
  const auto longerBytes = xmfix::build(longer);
  ASSERT_EQ(xmkit_seek_time(h.get(), 0.5), XMKIT_OK);
  ASSERT_EQ(xmkit_load_memory(h.get(), longerBytes.data(), longerBytes.size()), XMKIT_OK);
  EXPECT_EQ(xmkit_seek_time(h.get(), 0.7), XMKIT_OK) << xmkit_error_message(h.get());
}

// Each handle is a world of its own: rendering two at once, on two threads, block by block, gives
// each the sound it has alone (run under ThreadSanitizer too).
TEST(XmkitThreaded, TwoHandlesOnTwoThreadsRenderAsEachAlone) {
  const std::string files[] = {corpus::file("xm/heroes_heroes02.xm"), corpus::file("xm/ceferino_menu.xm")};
  auto render = [](const std::string& file, std::uint32_t rate, std::vector<std::int16_t>& out) {
    Handle h = newHandle();
    if (xmkit_load_file(h.get(), file.c_str()) != XMKIT_OK) return;
    xmkit_set_rate(h.get(), rate);
    xmkit_seek_time(h.get(), 5.0);
    std::vector<std::int16_t> block(2 * 509);
    for (int i = 0; i < 400; ++i) {
      const std::size_t n = xmkit_render_int16(h.get(), block.data(), 509);
      out.insert(out.end(), block.begin(), block.begin() + 2 * std::ptrdiff_t(n));
    }
  };
  std::vector<std::int16_t> alone[2], together[2];
  render(files[0], 44100, alone[0]);
  render(files[1], 48000, alone[1]);
  ASSERT_EQ(alone[0].size(), 2u * 509 * 400);
  ASSERT_EQ(alone[1].size(), 2u * 509 * 400);
  std::thread first([&] { render(files[0], 44100, together[0]); });
  std::thread second([&] { render(files[1], 48000, together[1]); });
  first.join();
  second.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

}  // namespace
