// Every row of our replayer starts at the same moment as in libopenmpt, the reference player:
// once through each corpus module, through tempo and speed changes, pattern and note delays,
// loops, breaks and jumps. A row's start is where its first tick begins, the moment the sync
// handler fires. Runs only where libopenmpt's development files were found at configure time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"
#include "support/corpus.h"
#include "support/sanitizers.h"

#if DEMO_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

namespace {

#if DEMO_HAVE_OPENMPT
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint64_t kTolerance = 88;         // 2 ms
constexpr std::size_t kChunk = 16;               // libopenmpt's position is read this often
constexpr std::uint64_t kLongest = 1800 * kRate;  // a reference that plays on beyond this never ends
constexpr std::uintmax_t kSanitizedMaxBytes = 150 * 1024;

// Modules that show something libopenmpt plays and the tracker that defined the format does not.
const std::pair<const char*, const char*> kNotCompared[] = {
    {"xm-quirks/mpt_PatternDelays.xm", "X6x fine pattern delay is ModPlug's, not the tracker's"},
};

struct RowStart {
  std::uint32_t order, row;
  std::uint64_t frame;  // libopenmpt: the first frame of the chunk after which the row was seen
};

struct Timeline {
  std::vector<RowStart> rows;  // each change of (order, row); a pattern delay's repeats are one row
  std::uint64_t frames = 0;    // the song's length
  bool ended = false;
};

void note(Timeline& t, std::uint32_t order, std::uint32_t row, std::uint64_t frame) {
  if (t.rows.empty() || t.rows.back().order != order || t.rows.back().row != row)
    t.rows.push_back({order, row, frame});
}

// Our side needs no mixing: tick() alone says how long each tick lasts.
Timeline ours(const kit::Module& m) {
  Timeline t;
  kit::Player p(m, kRate);
  p.setLooping(false);
  while (t.frames < kLongest) {
    std::uint32_t frames = p.tick();
    if (p.ended()) {
      t.ended = true;
      break;
    }
    note(t, p.order(), p.row(), t.frames);
    t.frames += frames;
  }
  return t;
}

// libopenmpt moves to a row when it starts the row's first tick, inside a read; the row seen after
// a chunk therefore began within that chunk, or earlier.
Timeline reference(const std::vector<char>& file) {
  Timeline t;
  std::ostringstream log;
  // Not the default short fade-out on the restart row: the song stops where it ends.
  const std::map<std::string, std::string> ctls{{"play.at_end", "stop"}};
  std::unique_ptr<openmpt::module> mod;
  try {
    mod = std::make_unique<openmpt::module>(file, log, ctls);
  } catch (const openmpt::exception&) {
    return t;
  }
  mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::int16_t buffer[kChunk];
  while (t.frames < kLongest) {
    const std::size_t got = mod->read(kRate, kChunk, buffer);
    t.ended = got < kChunk;
    // A short read is the song's end; the position it leaves is where the song would go on.
    if (!t.ended)
      note(t, std::uint32_t(mod->get_current_order()), std::uint32_t(mod->get_current_row()), t.frames);
    t.frames += got;
    if (t.ended) break;
  }
  return t;
}

// Frames between our row start and the chunk in which libopenmpt started the same row.
std::uint64_t startError(const RowStart& our, const RowStart& ref) {
  if (our.frame < ref.frame) return ref.frame - our.frame;
  const std::uint64_t last = ref.frame + kChunk - 1;
  return our.frame > last ? our.frame - last : 0;
}

std::vector<std::string> modules() {
  std::vector<std::string> files = corpus::listed("xm");
  for (const std::string& f : corpus::listed("xm-quirks")) files.push_back(f);
  return files;
}

double ms(std::uint64_t frames) { return 1000.0 * double(frames) / kRate; }

class RowTimingTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RowTimingTest, RowsStartWhenTheReferenceStartsThem) {
  ASSERT_TRUE(corpus::present(GetParam())) << "corpus file missing: " << GetParam();
  const fs::path path = corpus::dir() / GetParam();
  for (const auto& [name, why] : kNotCompared)
    if (GetParam() == name) GTEST_SKIP() << why;
  if (kSanitizedBuild && fs::file_size(path) > kSanitizedMaxBytes) GTEST_SKIP() << "large module, plain build only";
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Timeline ref = reference(file);
  ASSERT_FALSE(ref.rows.empty()) << "libopenmpt cannot play " << GetParam();
  if (!ref.ended) GTEST_SKIP() << "libopenmpt plays it without end";
  auto module = kit::loadXm(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), nullptr);
  ASSERT_TRUE(module);
  const Timeline our = ours(*module);
  ASSERT_TRUE(our.ended);

  std::uint64_t worst = 0;
  const std::size_t common = std::min(our.rows.size(), ref.rows.size());
  for (std::size_t i = 0; i < common; ++i) {
    const RowStart &o = our.rows[i], &r = ref.rows[i];
    ASSERT_TRUE(o.order == r.order && o.row == r.row)
        << "row " << i << ": we play " << o.order << "/" << o.row << ", libopenmpt " << r.order << "/" << r.row;
    const std::uint64_t error = startError(o, r);
    EXPECT_LE(error, kTolerance) << "row " << i << " (" << o.order << "/" << o.row << "): ours at " << o.frame
                                 << ", libopenmpt at " << r.frame << "+" << kChunk;
    if (error > kTolerance) return;  // one report per module: later rows carry the same offset
    worst = std::max(worst, error);
  }
  EXPECT_EQ(our.rows.size(), ref.rows.size());
  const std::uint64_t lengthError = our.frames > ref.frames ? our.frames - ref.frames : ref.frames - our.frames;
  EXPECT_LE(lengthError, kTolerance) << "song length: ours " << our.frames << ", libopenmpt " << ref.frames;
  std::printf("row timing %-48s %6zu rows  %8.1f s  max row-start error %.2f ms  length error %.2f ms\n",
              GetParam().c_str(), common, double(ref.frames) / kRate, ms(worst), ms(lengthError));
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RowTimingTest, ::testing::ValuesIn(modules()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RowTimingTest);
#else
TEST(RowTiming, NeedsLibopenmpt) { GTEST_SKIP() << "built without libopenmpt"; }
#endif

}  // namespace
