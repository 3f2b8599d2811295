// The XM loader: a well-formed module in full, and hostile files refused with a clear error.
#include <gtest/gtest.h>

#include <functional>

#include "kit/fixtures_xm.h"
#include "kit/format/module.h"
#include "kit/format/xm.h"
#include "kit/replay/player.h"
#include "support/heap_counter.h"  // counted by player_test.cpp's operator new
#include "support/temp_dir.h"

namespace {

constexpr std::size_t kPattern0 = 60 + 276;  // first pattern header in the fixtures

kit::ModulePtr load(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr) {
  std::string scratch;
  return kit::loadXm(bytes.data(), bytes.size(), error ? error : &scratch);
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

xmfix::Song richSong() {
  xmfix::Song s = xmfix::squareSong(3, 2);
  s.orders = {1, 0, 1};
  s.restart = 1;
  s.speed = 4;
  s.bpm = 140;
  s.patterns[1].rows = 32;
  s.patterns[1].at(5, 2, 3) = {49, 1, 0x40, 0xF, 0x03};
  xmfix::Sample wide;
  wide.sixteenBit = true;
  wide.frames = {0, 1000, -32768, 32767, 5};
  wide.loopType = 2;
  wide.loopStart = 1;
  wide.loopLength = 3;
  wide.relativeNote = -12;
  wide.finetune = -16;
  s.instruments[0].samples.push_back(wide);
  s.instruments[0].volumeEnvelope = {{0, 64}, {10, 32}, {20, 0}};
  s.instruments[0].volumeSustain = 1;
  s.instruments[0].fadeout = 512;
  return s;
}

TEST(XmLoader, ReadsEveryPartOfAWellFormedModule) {
  auto m = load(xmfix::build(richSong()));
  ASSERT_TRUE(m);
  EXPECT_EQ(kit::moduleName(*m), "fixture");
  EXPECT_EQ(kit::moduleChannels(*m), 3u);
  EXPECT_EQ(kit::moduleSongLength(*m), 3u);
  EXPECT_EQ(m->restart, 1u);
  EXPECT_EQ(m->speed, 4u);
  EXPECT_EQ(m->bpm, 140u);
  EXPECT_EQ(m->orders[0], 1);
  ASSERT_EQ(m->patterns.size(), 2u);
  EXPECT_EQ(m->patterns[1].rows, 32u);
  std::vector<kit::Cell> cells;
  ASSERT_TRUE(kit::unpackPattern(m->patterns[1], 3, cells));
  ASSERT_EQ(cells.size(), 32u * 3);
  const kit::Cell& c = cells[5 * 3 + 2];
  EXPECT_EQ(c.note, 49);
  EXPECT_EQ(c.instrument, 1);
  EXPECT_EQ(c.volume, 0x40);
  EXPECT_EQ(c.effect, 0xF);
  EXPECT_EQ(c.param, 3);

  ASSERT_EQ(m->instruments.size(), 1u);
  const kit::Instrument& ins = m->instruments[0];
  EXPECT_TRUE(ins.volumeEnvelope.enabled);
  EXPECT_TRUE(ins.volumeEnvelope.sustainOn);
  EXPECT_EQ(ins.volumeEnvelope.count, 3u);
  EXPECT_EQ(ins.volumeEnvelope.x[2], 20);
  EXPECT_EQ(ins.volumeEnvelope.y[1], 32);
  EXPECT_EQ(ins.fadeout, 512);
  ASSERT_EQ(ins.samples.size(), 2u);

  const kit::Sample& square = ins.samples[0];
  EXPECT_EQ(square.length, 64u);
  EXPECT_EQ(square.loop, kit::LoopType::Forward);
  // Kept as the file has it: 8 bits a frame.
  EXPECT_TRUE(square.pcm16.empty());
  ASSERT_EQ(square.pcm8.size(), kit::kGuardFront + 64 + kit::kGuardBack);
  EXPECT_EQ(square.frames8()[0], 100);
  EXPECT_EQ(square.frames8()[40], -100);
  EXPECT_EQ(square.frames8()[64], square.frames8()[0]);  // guard continues the loop
  EXPECT_FLOAT_EQ(square.level(40), -100.0f / 128);

  const kit::Sample& wide = ins.samples[1];
  EXPECT_TRUE(wide.sixteenBit);
  EXPECT_EQ(wide.length, 5u);
  EXPECT_EQ(wide.relativeNote, -12);
  EXPECT_EQ(wide.finetune, -16);
  EXPECT_EQ(wide.loop, kit::LoopType::PingPong);
  // 1000 -32768 32767, then backwards: 32767 -32768 1000, then round again.
  const std::int16_t expect[] = {0, 1000, -32768, 32767, 32767, -32768, 1000, 1000};
  ASSERT_EQ(wide.playEnd, 7u);
  EXPECT_TRUE(wide.pcm8.empty());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(wide.frames16()[i], expect[i]) << i;
  EXPECT_FLOAT_EQ(wide.level(2), -1.0f);
}

// A file cut short in its sample data or its last instruments loads with what is there: the
// rest of a sample is silence, the instruments after the cut are empty, and the loader says what
// was missing from where.
TEST(XmLoader, SampleDataCutShortLoadsWhatIsThereAndSilence) {
  const struct {
    const char* name;
    std::uint8_t loopType;
    std::uint32_t length, loopStart, loopLength, playEnd;  // the cut sample as loaded
    const char* missing;
  } cases[] = {
      // The loop starts in what is there: it goes round through the silence at its full length,
      // a ping-pong loop back through it too.
      {"forward loop", 1, 64, 0, 64, 64, "instrument 1 sample 2 lacks 24 of its 64 bytes (silence); instrument 1 sample 3 "
                                         "missing (silent); instruments 2-4 missing (empty)"},
      {"ping-pong loop", 2, 64, 0, 64, 128, "instrument 1 sample 2 lacks 24 of its 64 bytes (silence)"},
      // Without a loop the sample ends where the data does, which sounds the same as silence.
      {"no loop", 0, 40, 0, 0, 40, "instrument 1 sample 2 lacks 24 of its 64 bytes (silence)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xmfix::Song song = xmfix::squareSong();
    xmfix::Sample square = song.instruments[0].samples[0];
    square.loopType = c.loopType;
    if (!c.loopType) square.loopLength = 0;
    song.instruments[0].samples = {square, square, square};
    song.instruments.resize(4);  // empty instruments after it, as many trackers leave them
    auto bytes = xmfix::build(song);
    const std::size_t cut = bytes.size() - 3 * 29 - 64 - 24;
    bytes.resize(cut);
    std::string error, missing;
    auto m = kit::loadXm(bytes.data(), bytes.size(), &error, &missing);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->instruments.size(), 4u);
    const kit::Sample& s = m->instruments[0].samples[1];
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(int(s.loop), int(c.loopType));
    EXPECT_EQ(s.loopStart, c.loopStart);
    if (c.loopType) {
      EXPECT_EQ(s.loopLength, c.loopLength);
    }
    EXPECT_EQ(s.playEnd, c.playEnd);
    // The frames there, then silence, and a ping-pong loop the same backwards.
    for (std::uint32_t i = 0; i < s.playEnd; ++i) {
      const std::uint32_t k = i < s.length ? i : 2 * s.length - 1 - i;
      EXPECT_EQ(s.frames8()[i], k < 32 ? 100 : k < 40 ? -100 : 0) << i;
    }
    EXPECT_EQ(m->instruments[0].samples[2].length, 0u);
    EXPECT_NE(missing.find("file ends at offset " + std::to_string(cut) + ": "), std::string::npos) << missing;
    EXPECT_NE(missing.find(c.missing), std::string::npos) << missing;
  }
  // Cut inside an instrument without samples (its header longer than what is there): its name
  // is what is there, the instruments after it are missing.
  {
    xmfix::Song song = xmfix::squareSong();
    song.instruments.resize(4);
    auto bytes = xmfix::build(song);
    bytes.resize(bytes.size() - 2 * 29);
    const std::size_t second = bytes.size() - 29;
    put32(bytes, second, 263);
    std::string error, missing;
    ASSERT_TRUE(kit::loadXm(bytes.data(), bytes.size(), &error, &missing)) << error;
    EXPECT_EQ(missing, "file ends at offset " + std::to_string(bytes.size()) + ": instruments 3-4 missing (empty)");
  }
  // A whole file misses nothing.
  std::string error, missing = "stale";
  const auto whole = xmfix::build(xmfix::squareSong());
  ASSERT_TRUE(kit::loadXm(whole.data(), whole.size(), &error, &missing));
  EXPECT_EQ(missing, "");
}

TEST(XmLoader, OrdersPastThePatternsAndEnvelopesOutOfOrderAreTolerated) {
  xmfix::Song s = xmfix::squareSong();
  s.orders = {0, 7};
  s.instruments[0].volumeEnvelope = {{0, 64}, {10, 200}, {5, 0}};
  auto m = load(xmfix::build(s));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->instruments[0].volumeEnvelope.count, 2u);  // the well-formed start
  EXPECT_EQ(m->instruments[0].volumeEnvelope.y[1], 64);   // clamped to the range
  kit::Player p(*m, 44100);
  for (int i = 0; i < 200; ++i) p.tick();  // plays through the missing pattern
}

struct Malformed {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* message;  // part of the error text
};

TEST(XmLoader, RefusesMalformedFilesSayingWhatAndWhere) {
  const std::vector<Malformed> cases = {
      {"empty", [](auto& b) { b.clear(); }, "not an XM module: the file is empty"},
      {"signature", [](auto& b) { b[3] = 'X'; }, "signature"},
      {"cut in header", [](auto& b) { b.resize(70); }, "ends inside the module header"},
      {"header size", [](auto& b) { put32(b, 60, 0x7FFFFFF0); }, "header size"},
      {"song length 0", [](auto& b) { put16(b, 64, 0); }, "song length"},
      {"song length 300", [](auto& b) { put16(b, 64, 300); }, "song length"},
      {"no channels", [](auto& b) { put16(b, 68, 0); }, "channel"},
      {"too many channels", [](auto& b) { put16(b, 68, 500); }, "channel"},
      {"too many patterns", [](auto& b) { put16(b, 70, 300); }, "patterns"},
      {"too many instruments", [](auto& b) { put16(b, 72, 129); }, "instruments"},
      {"pattern header length", [](auto& b) { put32(b, kPattern0, 0xFFFFFF); }, "pattern 0: header length"},
      {"no rows", [](auto& b) { put16(b, kPattern0 + 5, 0); }, "pattern 0: row count"},
      {"too many rows", [](auto& b) { put16(b, kPattern0 + 5, 257); }, "pattern 0: row count"},
      {"packed size", [](auto& b) { put16(b, kPattern0 + 7, 0xFFFF); }, "pattern 0: packed data"},
      {"cell cut", [](auto& b) { b[kPattern0 + 9 + 127] = 0x9F; b.resize(kPattern0 + 9 + 128); put16(b, kPattern0 + 7, 128); },
       "pattern 0"},
      {"cut in pattern", [](auto& b) { b.resize(kPattern0 + 20); }, "pattern 0"},
      // Cut after the instrument says how large its sample headers are, in what they describe.
      {"cut in instrument", [](auto& b) { b.resize(kPattern0 + 9 + 128 + 100); }, "instrument 1: header length past end of file (offset 473)"},
      {"cut in sample header", [](auto& b) { b.resize(kPattern0 + 9 + 128 + 263 + 20); }, "instrument 1: sample header past end of file (offset 736)"},
      {"sample beyond 256 MiB", [](auto& b) { put32(b, kPattern0 + 9 + 128 + 263, (256u << 20) + 1); },
       "instrument 1: sample length out of range (offset 736)"},
      {"instrument header length",
       [](auto& b) { put32(b, kPattern0 + 9 + 128, 0xFFFFFF); }, "instrument 1: header length"},
      {"too many samples", [](auto& b) { put16(b, kPattern0 + 9 + 128 + 27, 17); }, "instrument 1: more than 16"},
  };
  const auto good = xmfix::build(xmfix::squareSong());
  ASSERT_TRUE(load(good));
  ASSERT_EQ(good[kPattern0 + 5], 64);  // the offsets above point where they should
  for (const Malformed& c : cases) {
    auto bytes = good;
    c.damage(bytes);
    std::string error, missing = "stale";
    EXPECT_FALSE(kit::loadXm(bytes.data(), bytes.size(), &error, &missing)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(missing, "") << c.name;
  }
}

// Values the format allows but a player cannot use fall back to the defaults; the largest ones
// it can use are kept.
TEST(XmLoader, SpeedTempoAndSampleCountsAtTheirLimits) {
  const struct {
    std::uint16_t speed, bpm;
    std::uint32_t wantSpeed, wantBpm;
  } cases[] = {{0, 31, 6, 125}, {31, 32, 31, 32}, {32, 255, 6, 255}, {1, 256, 1, 125}};
  for (const auto& c : cases) {
    xmfix::Song s = xmfix::squareSong();
    s.speed = c.speed, s.bpm = c.bpm;
    const auto m = load(xmfix::build(s));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->speed, c.wantSpeed) << c.speed;
    EXPECT_EQ(m->bpm, c.wantBpm) << c.bpm;
  }
  xmfix::Song s = xmfix::squareSong();
  s.instruments[0].samples.resize(16, s.instruments[0].samples[0]);  // the most an instrument has
  const auto m = load(xmfix::build(s));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->instruments[0].samples.size(), 16u);
}

TEST(XmLoader, EveryTruncationFailsCleanlyOrLoads) {
  auto bytes = xmfix::build(richSong());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + n);
    std::string error;
    auto m = kit::loadXm(cut.data(), cut.size(), &error);
    EXPECT_TRUE(m || !error.empty()) << n;
  }
}

TEST(XmLoader, MissingFileIsAnError) {
  std::string error;
  EXPECT_FALSE(kit::loadXmFile("/nonexistent/dir/song.xm", &error));
  EXPECT_NE(error.find("/nonexistent/dir/song.xm"), std::string::npos);
}

// Samples stay in the width the file has them, so loading a module (the file read whole, then its
// samples laid out, a ping-pong loop unrolled to twice its length) takes at most about three
// bytes per byte of file at its peak.
TEST(XmLoader, MemoryGrowsInProportionToTheFile) {
  const testing_support::TempDir dir("xm-memory");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir / "big.xm";
  const std::uintmax_t size = xmfix::writeBigModule(path, {{false, 2, 6u << 20},
                                                           {true, 2, 3u << 20},
                                                           {false, 1, 2u << 20},
                                                           {true, 0, 1u << 20}});
  const long before = testing_support::heapBytes.load();
  testing_support::resetHeapPeak();
  std::string error;
  kit::ModulePtr m = kit::loadXmFile(path, &error);
  ASSERT_TRUE(m) << error;
  const double peak = double(testing_support::heapPeak.load() - before) / double(size);
  const double kept = double(testing_support::heapBytes.load() - before) / double(size);
  EXPECT_LE(peak, 3.01) << "bytes of memory per byte of file at the peak";
  EXPECT_LE(kept, 2.01) << "bytes of memory per byte of file for the loaded module";
  const auto& samples = m->instruments[0].samples;
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].playEnd, 12u << 20);  // ping-pong: forward, then back
  EXPECT_EQ(samples[1].playEnd, 6u << 20);
  EXPECT_EQ(samples[2].playEnd, 2u << 20);
  EXPECT_EQ(samples[3].playEnd, 1u << 20);
}

// A 40 MB file, cut or whole, lying or not, keeps at most two bytes of memory per byte of file,
// so loading it (the file read whole first) takes at most three at its peak. The silence of a
// cut sample is sized from what the file can hold, round a ping-pong loop counted twice.
TEST(XmLoader, ALyingFileTakesNoMoreMemoryThanATrueOne) {
  constexpr std::uint32_t kFile = 40u << 20, kClaim = 256u << 20;  // bytes: in the file, the header's lie
  const struct {
    const char* name;
    xmfix::BigSample sample;
    std::uint32_t emptyPatterns;
  } cases[] = {
      {"whole, 16-bit ping-pong", {true, 2, kFile / 2}, 0},
      {"cut, 16-bit ping-pong claiming 256 MB", {true, 2, kFile / 2, kClaim / 2}, 0},
      {"cut, 8-bit forward loop claiming 256 MB", {false, 1, kFile, kClaim}, 0},
      {"cut, 8-bit unlooped claiming 256 MB", {false, 0, kFile, kClaim}, 0},
      // 256 rows of 64 empty cells, a byte each in the file, five in a cell.
      {"255 patterns of empty cells, cut ping-pong", {false, 2, kFile - (255u << 14), kClaim}, 255},
  };
  const testing_support::TempDir dir("xm-lying");
  ASSERT_TRUE(dir.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "lying.xm";
    const std::uintmax_t size = xmfix::writeBigModule(path, {c.sample}, c.emptyPatterns);
    const long before = testing_support::heapBytes.load();
    testing_support::resetHeapPeak();
    std::string error, missing;
    kit::ModulePtr m = kit::loadXmFile(path, &error, &missing);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(missing.empty(), c.sample.claimed == 0) << missing;
    const double peak = double(testing_support::heapPeak.load() - before) / double(size);
    const double kept = double(testing_support::heapBytes.load() - before) / double(size);
    std::printf("figures memory %s: %.3f bytes a file byte kept, %.3f at the peak\n", c.name, kept, peak);
    EXPECT_LE(peak, 3.01) << "bytes of memory per byte of file at the peak";
    EXPECT_LE(kept, 2.01) << "bytes of memory per byte of file for the loaded module";
  }
}

}  // namespace
