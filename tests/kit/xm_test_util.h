#pragma once
// Helpers for the player tests: render a module once through, read WAV files, loudness envelopes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"

namespace xmtest {

// A reference player's render of a module, kept in the build tree between runs as `name`:
// `command(path)` is the shell command that renders to path. A render that failed or came out
// empty is not kept, so it is tried again next time rather than trusted.
inline std::string cachedRender(const std::string& name, const std::function<std::string(const std::string&)>& command) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(DEMO_BUILD_DIR) / "xm_reference";
  fs::create_directories(dir);
  const fs::path out = dir / name;
  std::error_code ec;
  if (fs::exists(out) && fs::file_size(out, ec) > 44) return out.string();
  const fs::path part = dir / (name + ".part.wav");
  const bool made = std::system((command(part.string()) + " >/dev/null 2>&1").c_str()) == 0 &&
                    fs::file_size(part, ec) > 44;
  if (made) fs::rename(part, out, ec);
  fs::remove(part, ec);
  return made && !ec ? out.string() : "";
}

struct Render {
  std::vector<float> mono;  // (L + R) / 2
  std::vector<float> left, right;
  std::uint64_t frames = 0;
  struct Row {
    std::uint64_t frame;
    std::uint32_t order, row;
  };
  std::vector<Row> rows;  // every row start, pattern-delay repeats included once
};

// Plays the module once through (until it comes round to a row it played, or ends).
inline Render renderOnce(const kit::Module& m, std::uint32_t rate, double maxSeconds = 900,
                         kit::Interpolation interp = kit::Interpolation::Linear, bool keepStereo = false) {
  Render r;
  kit::Player p(m, rate, interp);
  p.setLooping(false);
  std::vector<float> buf;
  const std::uint64_t limit = std::uint64_t(maxSeconds * rate);
  std::uint32_t lastOrder = ~0u, lastRow = ~0u;
  bool firstTick = true;
  while (r.frames < limit) {
    std::uint32_t frames = p.tick();
    if (p.ended()) break;
    if (firstTick || p.order() != lastOrder || p.row() != lastRow) {
      r.rows.push_back({r.frames, p.order(), p.row()});
      lastOrder = p.order();
      lastRow = p.row();
    }
    firstTick = false;
    buf.resize(2 * std::size_t(frames));
    p.render(buf.data(), frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
      r.mono.push_back(0.5f * (buf[2 * i] + buf[2 * i + 1]));
      if (keepStereo) {
        r.left.push_back(buf[2 * i]);
        r.right.push_back(buf[2 * i + 1]);
      }
    }
    r.frames += frames;
  }
  return r;
}

inline kit::ModulePtr load(const std::string& path) {
  std::string error;
  return kit::loadXmFile(path, &error);
}

struct Wav {
  std::uint32_t rate = 0, channels = 0;
  std::vector<float> mono;
  bool ok = false;
};

// Reads a 16-bit PCM WAV file (any chunks before "data"), mixed down to mono.
inline Wav readWav(const std::string& path) {
  Wav w;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4)) return w;
  auto u16 = [&](std::size_t at) { return std::uint32_t(d[at] | d[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t pos = 12;
  std::uint32_t bits = 0;
  while (pos + 8 <= d.size()) {
    std::uint32_t size = u32(pos + 4);
    std::size_t body = pos + 8;
    if (!std::memcmp(d.data() + pos, "fmt ", 4) && body + 16 <= d.size()) {
      w.channels = u16(body + 2);
      w.rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (!std::memcmp(d.data() + pos, "data", 4)) {
      if (bits != 16 || w.channels == 0) return w;
      std::size_t end = std::min<std::size_t>(d.size(), body + std::size_t(size));
      std::size_t frames = (end - body) / (2 * w.channels);
      w.mono.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < w.channels; ++c)
          sum += float(std::int16_t(u16(body + 2 * (i * w.channels + c)))) / 32768.0f;
        w.mono[i] = sum / float(w.channels);
      }
      w.ok = true;
      return w;
    }
    pos = body + size + (size & 1);
  }
  return w;
}

// RMS of consecutive windows of `window` frames.
inline std::vector<double> rmsEnvelope(const std::vector<float>& x, std::size_t window) {
  std::vector<double> e;
  for (std::size_t i = 0; i + window <= x.size(); i += window) {
    double s = 0;
    for (std::size_t k = 0; k < window; ++k) s += double(x[i + k]) * x[i + k];
    e.push_back(std::sqrt(s / double(window)));
  }
  return e;
}

// Pearson correlation over the common length.
inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  std::size_t n = std::min(a.size(), b.size());
  if (n < 2) return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n);
  mb /= double(n);
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace xmtest
