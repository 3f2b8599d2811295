// Render speed of the kit against two other XM players, libxmp and libopenmpt, on the same work:
// every corpus module from its start for as many frames as our player plays it once through,
// 16-bit stereo at 44.1 kHz with linear interpolation, one core (each player's CPU time on this
// thread), and ours once more with cubic interpolation. They run interleaved, round after round in
// turns, so a machine that gets busier or quieter meanwhile weighs on all of them alike; the
// figures are the medians over the rounds.
//   bench_xm_peers [--rounds=N] [benchmark options]
// Counters: ours_ms, cubic_ms, xmp_ms, openmpt_ms (CPU per round), x_vs_xmp = xmp_ms / ours_ms and
// x_vs_openmpt = openmpt_ms / ours_ms (how many times faster ours is), cubic_vs_linear =
// cubic_ms / ours_ms (what cubic costs over linear); a table per module follows.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kChunk = 1024;  // frames asked of the peers at a time

enum PlayerId { kOurs, kOursCubic, kXmp, kOpenmpt, kPlayers };
const char* const kPlayerNames[kPlayers] = {"ours", "ours (cubic)", "xmp", "openmpt"};

struct Song {
  std::string name;
  std::vector<char> bytes;
  kit::ModulePtr module;
  std::uint64_t frames = 0;  // the work: our player's length of one pass
  std::vector<double> seconds[kPlayers];  // CPU seconds, one entry per round
};

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<Song>& songs() {
  static std::vector<Song> list = [] {
    std::vector<Song> out;
    const fs::path dir = fs::path(DEMO_CORPUS_DIR) / "xm";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".xm") continue;
      std::ifstream in(e.path(), std::ios::binary);
      Song s;
      s.name = e.path().stem().string();
      s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      std::string error;
      s.module = kit::loadXm(reinterpret_cast<const std::uint8_t*>(s.bytes.data()), s.bytes.size(), &error);
      if (!s.module) {
        std::fprintf(stderr, "%s: %s (left out)\n", s.name.c_str(), error.c_str());
        continue;
      }
      out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const Song& a, const Song& b) { return a.name < b.name; });
    return out;
  }();
  return list;
}

// Ours: one pass, tick by tick, each tick's frames rendered to 16 bits. Returns the frames played.
std::uint64_t renderOurs(const Song& s, std::uint64_t limit, std::vector<std::int16_t>& buffer,
                         kit::Interpolation interpolation = kit::Interpolation::Linear) {
  kit::Player player(*s.module, kRate, interpolation);
  player.setLooping(false);
  std::uint64_t done = 0;
  while (done < limit) {
    std::uint32_t frames = player.tick();
    if (player.ended()) break;
    frames = std::uint32_t(std::min<std::uint64_t>(frames, limit - done));
    if (buffer.size() < 2 * std::size_t(frames)) buffer.resize(2 * std::size_t(frames));
    player.render(buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
    done += frames;
  }
  return done;
}

// The peers loop the song, so each plays exactly the frames asked for.
struct XmpPlayer {
  xmp_context ctx = xmp_create_context();
  bool ok = false;
  explicit XmpPlayer(const Song& s) {
    ok = xmp_load_module_from_memory(ctx, s.bytes.data(), long(s.bytes.size())) == 0;
    ok = ok && xmp_start_player(ctx, int(kRate), 0) == 0;
    ok = ok && xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR) == 0;
  }
  ~XmpPlayer() {
    if (ok) {
      xmp_end_player(ctx);
      xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
  }
  XmpPlayer(const XmpPlayer&) = delete;
  XmpPlayer& operator=(const XmpPlayer&) = delete;
};

bool renderXmp(XmpPlayer& p, std::uint64_t frames, std::vector<std::int16_t>& buffer) {
  buffer.resize(2 * kChunk);
  for (std::uint64_t done = 0; p.ok && done < frames;) {
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(kChunk, frames - done));
    if (xmp_play_buffer(p.ctx, buffer.data(), int(n * 4), 0) != 0) return false;
    benchmark::DoNotOptimize(buffer.data());
    done += n;
  }
  return p.ok;
}

bool renderOpenmpt(openmpt::module& m, std::uint64_t frames, std::vector<std::int16_t>& buffer) {
  m.set_repeat_count(-1);
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  buffer.resize(2 * kChunk);
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(kChunk, frames - done));
    if (m.read_interleaved_stereo(std::int32_t(kRate), n, buffer.data()) != n) return false;
    benchmark::DoNotOptimize(buffer.data());
    done += n;
  }
  return true;
}

// One player over the whole corpus; the CPU seconds of each song go to its list.
void runPlayer(PlayerId id, benchmark::State& state) {
  std::vector<std::int16_t> buffer;
  for (Song& s : songs()) {
    // What is not rendering (reading the file into a player) stays out of the time.
    std::unique_ptr<openmpt::module> mpt;
    std::unique_ptr<XmpPlayer> xmp;
    if (id == kOpenmpt) mpt = std::make_unique<openmpt::module>(s.bytes.data(), s.bytes.size());
    if (id == kXmp) xmp = std::make_unique<XmpPlayer>(s);
    bool ok = true;
    double t0 = threadSeconds();
    if (id == kOurs) renderOurs(s, s.frames, buffer);
    if (id == kOursCubic) renderOurs(s, s.frames, buffer, kit::Interpolation::Cubic);
    if (id == kXmp) ok = renderXmp(*xmp, s.frames, buffer);
    if (id == kOpenmpt) ok = renderOpenmpt(*mpt, s.frames, buffer);
    s.seconds[id].push_back(threadSeconds() - t0);
    if (!ok) state.SkipWithError((std::string(kPlayerNames[id]) + " cannot play " + s.name).c_str());
  }
}

void peers(benchmark::State& state) {
  std::vector<std::int16_t> buffer;
  for (Song& s : songs()) {
    s.frames = renderOurs(s, ~std::uint64_t(0), buffer);
    for (auto& list : s.seconds) list.clear();
  }
  std::vector<double> totals[kPlayers];
  int round = 0;
  for (auto _ : state) {
    // Each round starts with another player, so none always runs on a cache the others left.
    for (int k = 0; k < kPlayers; ++k) {
      const PlayerId id = PlayerId((round + k) % kPlayers);
      runPlayer(id, state);
      double sum = 0;
      for (const Song& s : songs()) sum += s.seconds[id].back();
      totals[id].push_back(sum);
    }
    ++round;
  }
  const double ours = median(totals[kOurs]), xmp = median(totals[kXmp]), mpt = median(totals[kOpenmpt]);
  const double cubic = median(totals[kOursCubic]);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["cubic_ms"] = cubic * 1e3;
  state.counters["cubic_vs_linear"] = ours > 0 ? cubic / ours : 0;
  state.counters["xmp_ms"] = xmp * 1e3;
  state.counters["openmpt_ms"] = mpt * 1e3;
  state.counters["x_vs_xmp"] = ours > 0 ? xmp / ours : 0;
  state.counters["x_vs_openmpt"] = ours > 0 ? mpt / ours : 0;
}

void printTable() {
  std::printf("\n%-42s %8s %9s %9s %9s %9s %8s %8s %8s\n", "module (median CPU ms per round)", "music_s", "ours",
              "cubic", "xmp", "openmpt", "xmp/us", "mpt/us", "cub/lin");
  for (const Song& s : songs()) {
    const double o = median(s.seconds[kOurs]) * 1e3, c = median(s.seconds[kOursCubic]) * 1e3,
                 x = median(s.seconds[kXmp]) * 1e3, m = median(s.seconds[kOpenmpt]) * 1e3;
    std::printf("%-42s %8.1f %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f\n", s.name.c_str(), double(s.frames) / kRate, o,
                c, x, m, o > 0 ? x / o : 0.0, o > 0 ? m / o : 0.0, o > 0 ? c / o : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(1, std::atoi(argv[i] + 9));
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = int(args.size());
  if (songs().empty()) {
    std::fprintf(stderr, "bench_xm_peers: no modules in %s/xm\n", DEMO_CORPUS_DIR);
    return 1;
  }
  benchmark::RegisterBenchmark("xm_peers/corpus/linear", peers)
      ->Iterations(rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
