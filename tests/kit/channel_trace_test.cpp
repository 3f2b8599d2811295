// The replayer's channel state tick by tick (the period the effects give, volume, pan, envelope
// positions, fadeout, and the pitch and gains handed to the voice) for small modules, compared
// line for line with traces kept beside this file: a change that moves pitch, volume or pan, also
// where the two reference players disagree and the pitch tests cannot judge, fails naming the
// module, order, row, tick and channel.
//
// A change meant to move them writes the traces again and shows what moved in the repository:
//   DEMO_WRITE_TRACES=1 build/test_kit --gtest_filter='ChannelTrace*'
//   git diff tests/kit/traces
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"
#include "support/corpus.h"

namespace {

constexpr std::uint32_t kTicks = 400;  // at most, from the start, once through

// Modules whose channels move volume and pan as well as pitch: envelopes with sustain, loops and
// set positions, key-offs and fadeouts, retriggers, note delays, pattern delays and loops.
const char* const kModules[] = {
    "mpt_EnvOff.xm",          "mpt_PanSustainRelease.xm",       "mpt_SetEnvPos.xm",
    "mpt_NoteOffVolume.xm",   "libxmp_ft2_k00_is_note_off.xm",  "mpt_E90.xm",
    "mpt_delay2.xm",          "mpt_DelayCombination.xm",        "mpt_PatternDelaysRetrig.xm",
    "mpt_FT2PanLaw.xm",       "mpt_FineVol-LinkMem.xm",         "libxm_pattern-delay.xm",
};

std::filesystem::path traceFile(const std::string& module) {
  return std::filesystem::path(DEMO_SOURCE_DIR) / "tests" / "kit" / "traces" /
         (std::filesystem::path(module).stem().string() + ".trace");
}

// One line per tick and sounding channel: where, then the state.
std::vector<std::string> trace(const kit::Module& m) {
  std::vector<std::string> lines{"# order row tick channel: period volume pan volume-envelope pan-envelope fadeout step gain-left gain-right"};
  kit::Player p(m, 44100, kit::Interpolation::Linear);
  p.setLooping(false);
  std::uint32_t lastOrder = ~0u, lastRow = ~0u, tickInRow = 0;
  for (std::uint32_t t = 0; t < kTicks; ++t) {
    p.tick();
    if (p.ended()) break;
    tickInRow = p.order() == lastOrder && p.row() == lastRow ? tickInRow + 1 : 0;
    lastOrder = p.order(), lastRow = p.row();
    for (std::uint32_t c = 0; c < kit::moduleChannels(m); ++c) {
      const kit::ChannelTrace s = p.channelTrace(c);
      if (s.period == 0 && s.step == 0) continue;  // no note yet
      char line[200];
      std::snprintf(line, sizeof line, "%u %u %u %u: %d %d %d %u %u %d %llu %.9g %.9g", lastOrder, lastRow, tickInRow, c,
                    s.period, s.volume, s.panning, s.volumeEnvelope, s.panningEnvelope, s.fadeout,
                    static_cast<unsigned long long>(s.step), double(s.gainLeft), double(s.gainRight));
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ChannelTrace : public ::testing::TestWithParam<const char*> {};

TEST_P(ChannelTrace, EveryTickAsTheStoredTrace) {
  const std::string name = GetParam();
  std::ifstream in(corpus::file("xm-quirks/" + name), std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const kit::ModulePtr m = kit::loadXm(file.data(), file.size(), &error);
  ASSERT_TRUE(m) << name << ": " << error;
  const std::vector<std::string> now = trace(*m);
  const std::filesystem::path stored = traceFile(name);
  if (std::getenv("DEMO_WRITE_TRACES")) {
    std::filesystem::create_directories(stored.parent_path());
    std::ofstream out(stored);
    for (const std::string& line : now) out << line << '\n';
    ASSERT_TRUE(out.flush()) << stored;
    GTEST_SKIP() << "wrote " << stored;
  }
  const std::vector<std::string> kept = readLines(stored);
  ASSERT_FALSE(kept.empty()) << stored << " missing (DEMO_WRITE_TRACES=1 writes it)";
  for (std::size_t i = 0; i < std::max(now.size(), kept.size()); ++i) {
    const std::string got = i < now.size() ? now[i] : "(no more ticks)";
    const std::string want = i < kept.size() ? kept[i] : "(no more ticks)";
    ASSERT_EQ(got, want) << name << ", line " << i + 1 << " of " << stored << " (order row tick channel: "
                         << kept.front().substr(kept.front().find(':') + 2) << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ChannelTrace, ::testing::ValuesIn(kModules), [](const auto& info) {
  std::string n = std::filesystem::path(info.param).stem().string();
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
