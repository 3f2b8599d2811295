// Modules cut short, as files found in the wild often are: loaded or refused as the two reference
// players (libopenmpt and libxmp, through their C APIs) load or refuse them, and a cut module
// played as they play it, the missing part of its sample silent.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/fixtures_xm.h"
#include "kit/format/xm.h"
#include "kit/pitch_track.h"
#include "kit/xm_test_util.h"
#include "support/corpus.h"
#include "support/sanitizers.h"

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#if DEMO_HAVE_OPENMPT && DEMO_HAVE_XMP
bool openmptLoads(const std::uint8_t* data, std::size_t size) {
  openmpt_module* m = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (m) openmpt_module_destroy(m);
  return m != nullptr;
}

bool xmpLoads(const std::uint8_t* data, std::size_t size) {
  xmp_context ctx = xmp_create_context();
  const bool loaded = xmp_load_module_from_memory(ctx, data, long(size)) == 0;
  if (loaded) xmp_release_module(ctx);
  xmp_free_context(ctx);
  return loaded;
}
#endif

// Every corpus module cut at many lengths. Where both reference players load a cut we load it
// and say what is missing; where both refuse it we refuse it, naming the part and the offset.
// libopenmpt also plays files cut inside their header, patterns, envelopes or sample headers;
// libxmp refuses those, and so do we: where the two differ we go with the one that refuses.
TEST(XmTruncated, CutsAreLoadedOrRefusedAsTheReferencePlayersDo) {
#if !(DEMO_HAVE_OPENMPT && DEMO_HAVE_XMP)
  GTEST_SKIP() << "libopenmpt and libxmp are not installed";
#else
  constexpr int kCuts = 97;  // a prime, so cuts fall at unrelated places in every file
  int bothPlay = 0, weToo = 0, bothRefuse = 0, onlyOpenmpt = 0;
  std::vector<std::string> files = corpus::listed("xm");
  for (const std::string& f : corpus::listed("xm-quirks")) files.push_back(f);
  for (const std::string& file : files) {
    const std::vector<std::uint8_t> whole = readFile(corpus::file(file));
    ASSERT_FALSE(whole.empty()) << file;
    // A cut module is loaded and dropped up to 3 times each: under the sanitizers, the small ones.
    if (kSanitizedBuild && whole.size() > 150000) continue;
    for (int k = 1; k < kCuts; ++k) {
      const std::size_t size = whole.size() * std::size_t(k) / kCuts;
      SCOPED_TRACE(file + " cut to " + std::to_string(size) + " of " + std::to_string(whole.size()) + " bytes");
      const bool mpt = openmptLoads(whole.data(), size), xmp = xmpLoads(whole.data(), size);
      std::string error, missing;
      const bool ours = kit::loadXm(whole.data(), size, &error, &missing) != nullptr;
      if (mpt && xmp) {
        ++bothPlay;
        weToo += ours;
        EXPECT_TRUE(ours) << error;
        // Nothing is missing only where the cut falls in bytes after the module's own.
        if (ours) {
          EXPECT_TRUE(missing.empty() || missing.rfind("file ends at offset " + std::to_string(size) + ": ", 0) == 0)
              << missing;
        }
      } else {
        bothRefuse += !mpt;
        onlyOpenmpt += mpt;
        EXPECT_EQ(ours, xmp) << (ours ? missing : error);
        if (!ours) {
          EXPECT_NE(error.find("offset "), std::string::npos) << error;
        }
      }
    }
  }
  std::printf("figures cuts both-play %d we-play %d both-refuse %d only-libopenmpt-plays %d\n", bothPlay, weToo,
              bothRefuse, onlyOpenmpt);
  EXPECT_GT(bothPlay, 1000);
  EXPECT_GT(bothRefuse + onlyOpenmpt, 1000);
#endif
}

// Our own small module: a long sample whose file ends in the middle of its data, and empty
// instruments after it that the cut took away. Looped (loop type 1 forward, 2 ping-pong), the
// loop goes round through the silence.
xmfix::Song cutSong(std::uint8_t loopType, bool silenceAfter, std::size_t keep) {
  xmfix::Song s = xmfix::squareSong(2, 2);
  xmfix::Sample& wave = s.instruments[0].samples[0];
  wave.frames.clear();
  for (int i = 0; i < 6000; ++i) wave.frames.push_back(std::int16_t((i / 40) % 2 ? 90 : -90));
  const bool looped = loopType != 0;
  wave.loopType = loopType;
  wave.loopStart = looped ? 1000 : 0;
  wave.loopLength = looped ? 5000 : 0;
  if (silenceAfter)
    for (std::size_t i = keep; i < wave.frames.size(); ++i) wave.frames[i] = 0;
  s.patterns[0].at(0, 0, 2) = {49, 1, 0, 0, 0};
  s.patterns[0].at(40, 0, 2) = {37, 1, 0, 0, 0};
  s.patterns[1].at(32, 1, 2) = {61, 1, 0x30, 0, 0};
  s.instruments.resize(6);
  return s;
}

TEST(XmTruncated, ACutModulePlaysAsItsWholeSelfWithTheMissingPartSilent) {
  // Frames of the sample left in the file: the silence after them, stored twice round a ping-pong
  // loop, is as much as a file of this size can have.
  constexpr std::size_t kKeep = 5000;
  const struct {
    const char* name;
    std::uint8_t loopType;
  } loops[] = {{"no loop", 0}, {"forward loop", 1}, {"ping-pong loop", 2}};
  for (const auto& [name, loopType] : loops) {
    SCOPED_TRACE(name);
    const bool looped = loopType != 0;
    const std::vector<std::uint8_t> whole = xmfix::build(cutSong(loopType, false, kKeep));
    // Cut after kKeep frames of the sample, the file's last data but for 5 empty instruments.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 5 * 29 - (6000 - long(kKeep)));
    std::string error, missing;
    ASSERT_TRUE(kit::loadXm(cut.data(), cut.size(), &error, &missing)) << error;
    EXPECT_EQ(missing, "file ends at offset " + std::to_string(cut.size()) +
                           ": instrument 1 sample 1 lacks 1000 of its 6000 bytes (silence); instruments 2-6 missing (empty)");

    // Sample for sample what the whole module plays with that part of its sample silent.
    const pitch::Ours ours = pitch::renderOurs(cut, pitch::kAllChannels);
    const pitch::Ours expected = pitch::renderOurs(xmfix::build(cutSong(loopType, true, kKeep)), pitch::kAllChannels);
    ASSERT_TRUE(ours.sound.ok && expected.sound.ok);
    ASSERT_GT(ours.frames, pitch::kRate * 10);
    EXPECT_EQ(ours.frames, expected.frames);
    EXPECT_TRUE(ours.sound.left == expected.sound.left && ours.sound.right == expected.sound.right);

#if DEMO_HAVE_OPENMPT && DEMO_HAVE_XMP
    // And as the reference players play the cut file: the same loudness over time (10 ms
    // windows). libxmp cuts a loop to the data that is there instead of going through the
    // silence: it is compared where the sample has no loop and the two agree.
    const auto envelope = [](const pitch::Render& r) { return xmtest::rmsEnvelope(pitch::mono(r), pitch::kRate / 100); };
    const auto mine = envelope(ours.sound);
    std::vector<std::pair<const char*, pitch::Render>> references;
    references.emplace_back("libopenmpt", pitch::renderOpenmpt(cut, pitch::kAllChannels, ours.frames));
    if (!looped) references.emplace_back("libxmp", pitch::renderXmp(cut, pitch::kAllChannels, ours.frames));
    for (const auto& [player, theirs] : references) {
      ASSERT_TRUE(theirs.ok) << player << " refuses the cut file";
      const double r = xmtest::correlation(mine, envelope(theirs));
      std::printf("figures cut-module %s, %s envelope correlation %.4f\n", name, player, r);
      EXPECT_GT(r, 0.99) << player;
    }
#endif
  }
}

}  // namespace
