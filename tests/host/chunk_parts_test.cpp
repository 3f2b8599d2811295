// The parts of the chunked encoder, each alone and without threads or helpers: the schedule that
// hands chunks to workers, the cutter of an encoder's stream, the joiner's feed, and the one rule
// every wait for a helper follows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/chunk_schedule.h"
#include "host/capture/helper_wait.h"
#include "host/capture/joiner_feed.h"
#include "host/capture/stream_cutter.h"

namespace {

using host::ChunkSchedule;
using Turn = ChunkSchedule::Turn;

// A worker's turns as text: "3" a chunk, "|" its encoder takes no more after it, "." wait, "x"
// done.
std::string turnText(const Turn& t) {
  if (t.kind == Turn::Wait) return ".";
  if (t.kind == Turn::Done) return "x";
  return std::to_string(t.chunk) + (t.endsRun ? "|" : "");
}

TEST(ChunkSchedule, ChunksGoToWorkersByTurnsThenToWhicheverAsks) {
  ChunkSchedule s(2, 8, 4);  // two workers; chunks 4 on each to a new encoder
  EXPECT_EQ(turnText(s.next(0)), ".") << "nothing submitted yet";
  EXPECT_TRUE(s.hasOwnRun(1));
  EXPECT_FALSE(ChunkSchedule(3, 12, 2).hasOwnRun(2)) << "the last chunks are all shared";
  for (int i = 0; i < 3; ++i) s.submit();
  EXPECT_EQ(turnText(s.next(0)), "0");
  EXPECT_EQ(turnText(s.next(0)), "2|") << "its own run ends before the shared chunks";
  EXPECT_EQ(turnText(s.next(1)), "1");
  EXPECT_EQ(turnText(s.next(1)), ".") << "chunk 3 is not there yet";
  for (int i = 0; i < 4; ++i) s.submit();  // 3..6
  EXPECT_EQ(turnText(s.next(0)), "4|") << "a free worker takes the next shared chunk";
  EXPECT_EQ(turnText(s.next(0)), "5|");
  EXPECT_EQ(turnText(s.next(1)), "3|");
  EXPECT_EQ(turnText(s.next(1)), "6|");
  EXPECT_EQ(turnText(s.next(1)), ".");
  s.close();
  EXPECT_EQ(turnText(s.next(0)), "x");
  EXPECT_EQ(turnText(s.next(1)), "x");
}

TEST(ChunkSchedule, WithoutAKnownLengthEachWorkerKeepsItsEncoderToTheEnd) {
  ChunkSchedule s(3, 12);
  for (int i = 0; i < 7; ++i) s.submit();
  std::string turns[3];
  for (int round = 0; round < 4; ++round)
    for (int w = 0; w < 3; ++w) turns[w] += turnText(s.next(w)) + " ";
  EXPECT_EQ(turns[0], "0 3 6 . ");
  EXPECT_EQ(turns[1], "1 4 . . ");
  EXPECT_EQ(turns[2], "2 5 . . ");
  s.close();
  EXPECT_EQ(turnText(s.next(0)), "x");
}

TEST(ChunkSchedule, RoomForChunksOnTheirWayAndTheLastTwo) {
  ChunkSchedule s(1, 2);
  EXPECT_TRUE(s.hasRoom());
  s.submit();
  s.submit();
  EXPECT_FALSE(s.hasRoom());
  s.joined();
  EXPECT_TRUE(s.hasRoom());
  s.submit();
  EXPECT_FALSE(s.amongLastTwo(2)) << "not closed: more may come";
  s.close();
  EXPECT_FALSE(s.amongLastTwo(0));
  EXPECT_TRUE(s.amongLastTwo(1));
  EXPECT_TRUE(s.amongLastTwo(2));
}

// A stream of `frames` frames, each a delimiter (4-byte start codes at each chunk's first frame,
// 3-byte ones elsewhere, as x264 writes them), then a slice of bytes that holds zeros but no
// start code.
std::vector<std::uint8_t> stream(int frames, int chunkFrames, std::vector<std::size_t>* frameAt) {
  std::vector<std::uint8_t> s;
  for (int f = 0; f < frames; ++f) {
    frameAt->push_back(s.size());
    if (f % chunkFrames == 0) s.push_back(0);
    for (std::uint8_t b : {0, 0, 1, 9, 0xf0, 0, 0, 0x03, 0, 1, 0x65}) s.push_back(b);
    for (int i = 0; i < f % 5; ++i) s.push_back(static_cast<std::uint8_t>(0x80 + f));
  }
  return s;
}

TEST(StreamCutter, CutsAtEachChunksFirstFrameHoweverThePiecesFall) {
  constexpr int kChunkFrames = 3;
  std::vector<std::size_t> frameAt;
  const std::vector<std::uint8_t> whole = stream(8, kChunkFrames, &frameAt);
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{16}, whole.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    host::StreamCutter cutter(kChunkFrames);
    std::vector<host::CutChunk> chunks;
    for (std::size_t at = 0; at < whole.size(); at += piece)
      for (auto& c : cutter.take(whole.data() + at, std::min(piece, whole.size() - at))) chunks.push_back(std::move(c));
    ASSERT_EQ(chunks.size(), 2u) << "the third chunk is whole only at the stream's end";
    chunks.push_back(cutter.rest());
    std::vector<std::uint8_t> again;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
      const std::size_t begin = frameAt[c * kChunkFrames];
      const std::size_t frames = std::min<std::size_t>(kChunkFrames, 8 - c * kChunkFrames);
      ASSERT_EQ(chunks[c].frameStarts.size(), frames);
      for (std::size_t f = 0; f < frames; ++f)
        EXPECT_EQ(chunks[c].frameStarts[f], frameAt[c * kChunkFrames + f] - begin) << "chunk " << c << " frame " << f;
      again.insert(again.end(), chunks[c].stream.begin(), chunks[c].stream.end());
    }
    EXPECT_EQ(again, whole);
  }
}

TEST(StreamCutter, AStreamThatEndsInsideItsFirstChunkIsItsRest) {
  std::vector<std::size_t> frameAt;
  const std::vector<std::uint8_t> s = stream(2, 70, &frameAt);
  host::StreamCutter cutter(70);
  EXPECT_TRUE(cutter.take(s.data(), s.size()).empty());
  const host::CutChunk rest = cutter.rest();
  EXPECT_EQ(rest.stream, s);
  EXPECT_EQ(rest.frameStarts, (std::vector<std::uint32_t>{0, static_cast<std::uint32_t>(frameAt[1])}));
  EXPECT_TRUE(host::StreamCutter(70).rest().stream.empty());
}

// The joiner's inputs as one log: picture bytes as they come, sound as "[S n]" (bytes), its end
// as "[E]"; a write to an input that `failing` names fails.
struct LoggedJoiner : host::JoinerInput {
  std::string log;
  std::vector<std::uint8_t> pictureBytes;
  long soundBytes = 0;
  char failing = 0;
  host::InputWrite picture(const std::uint8_t* d, std::size_t n) override {
    if (failing == 'P') return host::InputWrite::Closed;
    log += "[P]";
    pictureBytes.insert(pictureBytes.end(), d, d + n);
    return host::InputWrite::Written;
  }
  host::InputWrite sound(const std::uint8_t*, std::size_t n) override {
    if (failing == 'S') return host::InputWrite::Hung;
    soundBytes += static_cast<long>(n);
    log += "[S " + std::to_string(n) + "]";
    return host::InputWrite::Written;
  }
  void soundEnds() override { log += "[E]"; }
};

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

TEST(JoinerFeed, FramesInIvfFramingNumberedAcrossChunks) {
  host::JoinerFeed feed(320, 240, 70, 0);
  LoggedJoiner joiner;
  host::CutChunk a{{1, 2, 3, 4, 5}, {0, 2}}, b{{6, 7, 8}, {0}};
  ASSERT_EQ(feed.chunk(a, false, joiner), host::InputWrite::Written);
  ASSERT_EQ(feed.chunk(b, true, joiner), host::InputWrite::Written);
  const auto& p = joiner.pictureBytes;
  ASSERT_EQ(p.size(), 32u + 3 * 12 + 8);
  EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "DKIF");
  EXPECT_EQ(std::string(p.begin() + 8, p.begin() + 12), "H264");
  EXPECT_EQ(p[12] | p[13] << 8, 320);
  EXPECT_EQ(p[14] | p[15] << 8, 240);
  EXPECT_EQ(le32(p, 16), 70u) << "a frame a tick";
  EXPECT_EQ(le32(p, 20), 1u);
  // Each frame: its size, its number (64 bits), its bytes.
  const struct {
    std::size_t at;
    std::uint32_t size, number;
  } frames[] = {{32, 2, 0}, {32 + 14, 3, 1}, {32 + 29, 3, 2}};
  for (const auto& f : frames) {
    EXPECT_EQ(le32(p, f.at), f.size) << f.at;
    EXPECT_EQ(le32(p, f.at + 4), f.number) << f.at;
    EXPECT_EQ(le32(p, f.at + 8), 0u) << f.at;
  }
  EXPECT_EQ(p[32 + 12], 1);
  EXPECT_EQ(p[32 + 29 + 12], 6);
  EXPECT_EQ(feed.framesJoined(), 3);
  EXPECT_FALSE(feed.soundEnded()) << "no sound goes";
}

TEST(JoinerFeed, SoundGoesTwoSecondsAheadOfEachFrameAndAllOfItBeforeTheLastChunks) {
  constexpr int kRate = 700, kFps = 7;  // a hundred sound frames a picture frame
  host::JoinerFeed feed(64, 48, kFps, kRate);
  LoggedJoiner joiner;
  const std::vector<std::int16_t> sound(2 * kRate * 10, 1);  // ten seconds made so far
  feed.takeSound(sound.data(), sound.size() / 2);
  host::CutChunk chunk{{9, 9, 9}, {0, 1, 2}};
  ASSERT_EQ(feed.chunk(chunk, false, joiner), host::InputWrite::Written);
  // Ahead of frame f: the sound up to (f + 1) frames and two seconds, 4 bytes a sound frame.
  EXPECT_EQ(joiner.log, "[S 6000][P][P][S 400][P][P][S 400][P][P]");
  joiner.log.clear();
  ASSERT_EQ(feed.chunk(chunk, true, joiner), host::InputWrite::Written);
  EXPECT_EQ(joiner.log.substr(0, 13), "[S 21200][E][") << joiner.log;
  EXPECT_EQ(joiner.soundBytes, 4L * kRate * 10);
  EXPECT_TRUE(feed.soundEnded());
  feed.takeSound(sound.data(), 10);
  joiner.log.clear();
  ASSERT_EQ(feed.chunk(chunk, true, joiner), host::InputWrite::Written);
  EXPECT_EQ(joiner.log.find("[S"), std::string::npos) << "none after its end";
}

TEST(JoinerFeed, AFailingInputStopsTheChunkAndSaysWhich) {
  for (char failing : {'P', 'S'}) {
    SCOPED_TRACE(failing);
    host::JoinerFeed feed(64, 48, 7, 700);
    const std::vector<std::int16_t> sound(200, 1);
    feed.takeSound(sound.data(), 100);
    LoggedJoiner joiner;
    joiner.failing = failing;
    const host::InputWrite written = feed.chunk({{1, 2}, {0}}, false, joiner);
    EXPECT_NE(written, host::InputWrite::Written);
    EXPECT_EQ(feed.failedOnSound(), failing == 'S');
    EXPECT_TRUE(joiner.pictureBytes.empty());
  }
}

// The wait rule on a clock the test moves.
std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point readFakeClock() { return fakeNow; }
int fakeStops = 0;
int readFakeStops() { return fakeStops; }
// When the first stop arrived, as the stop's source knows it (max: it does not).
std::chrono::steady_clock::time_point fakeArrival;
std::chrono::steady_clock::time_point readFakeArrival() { return fakeArrival; }

// Each wait as the recorder makes it: a stop's grace shared by every wait, and the progress of
// the helper waited for kept over its waits.
TEST(WaitRule, StopsGraceAndQuietTimeDecideEachWait) {
  using V = host::WaitRule::Verdict;
  using ms = std::chrono::milliseconds;
  using host::SharedMoment;
  // Events at times (ms): 's' a stop request, 'S' one that no wait sees when it comes (the
  // show was busy), 'p' progress, 'l' a sign of life, 'a' asked to end; a new wait: 'w' for the
  // same helper, 'o' for another one started before the stop, 'f' for one started then. Then the
  // verdict at the end. Quiet time 1000 ms, grace 300 ms; the helper started at 0.
  const struct {
    const char* what;
    int stopsBefore;
    std::vector<std::pair<int, char>> events;
    int checkAt;
    V verdict;
  } cases[] = {
      {"nothing happens for less than the quiet time", 0, {}, 999, V::Wait},
      {"nothing happens for the quiet time", 0, {}, 1000, V::Hung},
      {"a sign of life starts the quiet time again", 0, {{800, 'l'}}, 1700, V::Wait},
      {"progress is a sign of life", 0, {{800, 'p'}}, 1799, V::Wait},
      {"a stop gives the grace time", 0, {{100, 's'}}, 399, V::Wait},
      {"a stop and no progress for the grace time", 0, {{100, 's'}}, 400, V::Stopped},
      {"progress after a stop starts the grace again", 0, {{100, 's'}, {300, 'p'}}, 550, V::Wait},
      {"a sign of life after a stop does not", 0, {{100, 's'}, {300, 'l'}}, 400, V::Stopped},
      {"a second stop ends the wait at once", 0, {{100, 's'}, {110, 's'}}, 110, V::Stopped},
      {"a stop before the wait began counts from the wait's start", 1, {}, 299, V::Wait},
      {"a stop before the wait and no progress for the grace time", 1, {}, 300, V::Stopped},
      {"a sign of life after a stop before the wait does not keep it going", 1, {{200, 'l'}}, 300, V::Stopped},
      {"progress after a stop before the wait starts the grace again", 1, {{200, 'p'}}, 499, V::Wait},
      {"asked to end, the grace runs", 0, {{500, 'a'}}, 800, V::Stopped},
      {"...from then", 0, {{500, 'a'}}, 799, V::Wait},
      {"a helper asked to end starts no stop's grace for the others", 0, {{100, 'a'}, {200, 'o'}, {300, 's'}}, 599,
       V::Wait},
      {"a wait after the stop has what is left of its grace", 0, {{100, 's'}, {250, 'w'}}, 400, V::Stopped},
      {"a stop no wait saw counts from when it came", 0, {{100, 'S'}, {250, 'w'}}, 400, V::Stopped},
      {"the helper's progress in the wait before moves its grace on", 0, {{100, 's'}, {200, 'p'}, {250, 'w'}}, 499,
       V::Wait},
      {"...and no further", 0, {{100, 's'}, {200, 'p'}, {250, 'w'}}, 500, V::Stopped},
      {"another helper's progress does not", 0, {{100, 's'}, {200, 'p'}, {250, 'o'}}, 400, V::Stopped},
      {"a helper started after the stop has the grace from its start", 0, {{100, 's'}, {250, 'f'}}, 549, V::Wait},
      {"...and no longer", 0, {{100, 's'}, {250, 'f'}}, 550, V::Stopped},
  };
  const auto at = [](int t) { return std::chrono::steady_clock::time_point{} + ms(t); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakeNow = {};
    fakeStops = c.stopsBefore;
    fakeArrival = std::chrono::steady_clock::time_point::max();
    host::StopGrace grace(readFakeArrival);
    const host::HelperLimits limits{ms(1000), ms(300), -1, &grace};
    SharedMoment helper, other, fresh;
    helper.latest(at(0));
    other.latest(at(0));
    auto rule = std::make_unique<host::WaitRule>(readFakeStops, limits, readFakeClock, &helper);
    V verdict = V::Wait;
    for (const auto& [t, event] : c.events) {
      fakeNow = at(t);
      if (event == 's' || event == 'S') ++fakeStops;
      if (event == 'S') {
        fakeArrival = fakeNow;
        continue;
      }
      if (event == 'p') rule->progressed();
      if (event == 'l') rule->alive();
      if (event == 'a') rule->askedToEnd();
      if (event == 'f') fresh.latest(fakeNow);
      SharedMoment* waitsFor = event == 'o' ? &other : event == 'f' ? &fresh : &helper;
      if (event == 'w' || event == 'o' || event == 'f')
        rule = std::make_unique<host::WaitRule>(readFakeStops, limits, readFakeClock, waitsFor);
      verdict = rule->check();
    }
    if (verdict == V::Wait) {
      fakeNow = at(c.checkAt);
      verdict = rule->check();
    }
    EXPECT_EQ(verdict, c.verdict);
  }
}

// The finish's waits count the stops from its start: one that came between two of them is one
// the next wait asks its helper to end for.
TEST(WaitRule, AStopBetweenTheFinishsWaitsComesInTheNextOne) {
  fakeNow = {};
  fakeStops = 1;
  host::HelperLimits limits;
  limits.stopsBefore = 0;
  host::WaitRule rule(readFakeStops, limits, readFakeClock);
  EXPECT_EQ(rule.check(), host::WaitRule::Verdict::Wait);
  EXPECT_TRUE(rule.stopAsked());
}

TEST(WaitRule, AHelperAliveButTakingNothingIsToldOfOnceAfterTheQuietTime) {
  using ms = std::chrono::milliseconds;
  fakeNow = {};
  host::WaitRule rule(nullptr, {ms(1000), ms(300)}, readFakeClock);
  const auto at = [](int t) { fakeNow = std::chrono::steady_clock::time_point{} + ms(t); };
  at(600);
  rule.progressed();
  at(1599);
  rule.alive();
  EXPECT_FALSE(rule.longWithoutProgress()) << "it took something 999 ms ago";
  at(1600);
  rule.alive();
  EXPECT_EQ(rule.check(), host::WaitRule::Verdict::Wait) << "it lives";
  EXPECT_TRUE(rule.longWithoutProgress());
  at(5000);
  rule.alive();
  EXPECT_FALSE(rule.longWithoutProgress()) << "told once";
}

}  // namespace
