#pragma once
// Pitch and level over time: one channel of a module rendered by our replayer and by the two
// reference players (libopenmpt and libxmp, through their C APIs), cut at our tick starts, and
// each tick's dominant frequency and loudness measured the same way for all three.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"

#if DEMO_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#endif
#if DEMO_HAVE_XMP
#include <xmp.h>
#endif

namespace pitch {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr int kAllChannels = -1;

// Where each of our ticks starts, and which row and tick of the row it is.
struct Tick {
  std::uint64_t frame;
  std::uint32_t order, row, tickInRow;
};

struct Render {
  std::vector<float> left, right;
  bool ok = false;
};

struct Ours {
  Render sound;
  std::vector<Tick> ticks;
  std::uint64_t frames = 0;
};

// Our replayer, once through (at most maxSeconds), with every channel but `channel` muted.
inline Ours renderOurs(const std::vector<std::uint8_t>& file, int channel, double maxSeconds = 30) {
  Ours r;
  std::string error;
  auto m = kit::loadXm(file.data(), file.size(), &error);
  if (!m) return r;
  kit::Player p(*m, kRate, kit::Interpolation::Linear);
  p.setLooping(false);
  for (std::uint32_t c = 0; c < kit::moduleChannels(*m); ++c)
    p.setChannelMuted(c, channel != kAllChannels && int(c) != channel);
  std::vector<float> buf;
  std::uint32_t lastOrder = ~0u, lastRow = ~0u, tickInRow = 0;
  while (r.frames < std::uint64_t(maxSeconds * kRate)) {
    const std::uint32_t n = p.tick();
    if (p.ended()) break;
    tickInRow = p.order() == lastOrder && p.row() == lastRow ? tickInRow + 1 : 0;
    lastOrder = p.order(), lastRow = p.row();
    r.ticks.push_back({r.frames, p.order(), p.row(), tickInRow});
    buf.resize(2 * std::size_t(n));
    p.render(buf.data(), n);
    for (std::uint32_t i = 0; i < n; ++i) r.sound.left.push_back(buf[2 * i]), r.sound.right.push_back(buf[2 * i + 1]);
    r.frames += n;
  }
  r.sound.ok = true;
  return r;
}

#if DEMO_HAVE_OPENMPT
// libopenmpt with linear interpolation, its stereo separation at 100 %, stopping at the song's end.
inline Render renderOpenmpt(const std::vector<std::uint8_t>& file, int channel, std::uint64_t frames) {
  Render r;
  const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
  openmpt_module_ext* ext = openmpt_module_ext_create_from_memory(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr, ctls);
  if (!ext) return r;
  openmpt_module* mod = openmpt_module_ext_get_module(ext);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
  openmpt_module_ext_interface_interactive interactive{};
  if (channel != kAllChannels &&
      openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive, sizeof interactive)) {
    for (std::int32_t c = 0; c < openmpt_module_get_num_channels(mod); ++c)
      interactive.set_channel_mute_status(ext, c, c != channel);
  }
  std::vector<float> buf(2 * 1024);
  while (r.left.size() < frames) {
    const std::size_t want = std::min<std::uint64_t>(1024, frames - r.left.size());
    const std::size_t got = openmpt_module_read_interleaved_float_stereo(mod, std::int32_t(kRate), want, buf.data());
    for (std::size_t i = 0; i < got; ++i) r.left.push_back(buf[2 * i]), r.right.push_back(buf[2 * i + 1]);
    if (got < want) break;
  }
  r.left.resize(frames), r.right.resize(frames);
  openmpt_module_ext_destroy(ext);
  r.ok = true;
  return r;
}
#endif

#if DEMO_HAVE_XMP
// libxmp with linear interpolation and full stereo separation, once through.
inline Render renderXmp(const std::vector<std::uint8_t>& file, int channel, std::uint64_t frames) {
  Render r;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, file.data(), long(file.size())) != 0) {
    xmp_free_context(ctx);
    return r;
  }
  if (xmp_start_player(ctx, int(kRate), 0) == 0) {
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 100);
    if (channel != kAllChannels)
      for (int c = 0; c < XMP_MAX_CHANNELS; ++c) xmp_channel_mute(ctx, c, c != channel);
    std::vector<std::int16_t> buf(2 * 1024);
    while (r.left.size() < frames) {
      if (xmp_play_buffer(ctx, buf.data(), int(buf.size() * sizeof(std::int16_t)), 1) != 0) break;
      for (std::size_t i = 0; i < buf.size() / 2; ++i)
        r.left.push_back(buf[2 * i] / 32768.0f), r.right.push_back(buf[2 * i + 1] / 32768.0f);
    }
    r.left.resize(frames), r.right.resize(frames);
    r.ok = true;
    xmp_end_player(ctx);
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return r;
}
#endif

// One tick as heard: dominant frequency (0 when too quiet or aperiodic) and RMS level.
struct Measure {
  double hz = 0, rms = 0;
};

inline std::vector<float> mono(const Render& r) {
  std::vector<float> m(r.left.size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (r.left[i] + r.right[i]);
  return m;
}

// The part of a tick measured: past the ramps a new note or a volume change starts with (a few
// milliseconds in every player), up to just before the next tick.
inline std::pair<std::size_t, std::size_t> window(const std::vector<Tick>& ticks, std::size_t i, std::uint64_t frames) {
  const std::uint64_t start = ticks[i].frame, end = i + 1 < ticks.size() ? ticks[i + 1].frame : frames;
  const std::uint64_t length = end - start;
  return {std::size_t(start + length * 3 / 10), std::size_t(end - length / 20)};
}

// Frequency of a periodic signal from its rising zero crossings (placed between frames by linear
// interpolation): whole periods from the first crossing to the last. Exact for the pure tones
// the effect modules play; for real samples a low-passed copy is used (see dominantHz).
inline double crossingHz(const std::vector<float>& x, std::size_t a, std::size_t b) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t k = std::max<std::size_t>(a, 1); k < b && k < x.size(); ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      const double at = double(k - 1) + double(-x[k - 1]) / double(x[k] - x[k - 1]);
      if (first < 0) first = at;
      last = at;
      ++count;
    }
  }
  return count >= 3 ? double(kRate) * (count - 1) / (last - first) : 0;
}

// Dominant frequency of any sound: the lag of the highest normalised autocorrelation peak
// (refined by a parabola through its neighbours), the first of the peaks within 10 % of the
// best so a period and its double are told apart the same way in every render.
inline double autocorrelationHz(const std::vector<float>& x, std::size_t a, std::size_t b) {
  const std::size_t n = b - a, minLag = kRate / 4000, maxLag = std::min<std::size_t>(n / 2, kRate / 60);
  if (maxLag <= minLag + 2) return 0;
  std::vector<double> r(maxLag + 2, 0);
  for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double s = 0, e0 = 0, e1 = 0;
    for (std::size_t k = a; k + lag < b; ++k) s += double(x[k]) * x[k + lag], e0 += double(x[k]) * x[k], e1 += double(x[k + lag]) * x[k + lag];
    r[lag] = e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0;
  }
  double best = 0;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  if (best < 0.6) return 0;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double denom = r[lag - 1] - 2 * r[lag] + r[lag + 1];
      const double shift = denom < 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0;
      return double(kRate) / (double(lag) + shift);
    }
  }
  return 0;
}

enum class Estimator { PureTone, AnySound };

inline std::vector<Measure> track(const std::vector<float>& x, const std::vector<Tick>& ticks, Estimator how) {
  std::vector<Measure> out(ticks.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    auto [a, b] = window(ticks, i, x.size());
    if (b <= a + 8) continue;
    double s = 0;
    for (std::size_t k = a; k < b; ++k) s += double(x[k]) * x[k];
    out[i].rms = std::sqrt(s / double(b - a));
    if (out[i].rms < 1e-4) continue;  // -80 dB: silence
    out[i].hz = how == Estimator::PureTone ? crossingHz(x, a, b) : autocorrelationHz(x, a, b);
  }
  return out;
}

inline double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

}  // namespace pitch
