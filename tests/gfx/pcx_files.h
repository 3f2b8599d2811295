#pragma once
// Helpers for loader tests: PCX bytes built by hand, a scratch directory to run in, and the
// reference decode of an independent decoder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pcxtest {

using Bytes = std::vector<std::uint8_t>;

// 128 header bytes (screen size words at 70/72), then `body`, then the palette block if given.
inline Bytes pcxFile(const Bytes& body, const Bytes* palette8 = nullptr, std::uint16_t screenW = 0,
                     std::uint16_t screenH = 0) {
  Bytes f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[70] = screenW & 0xFF;
  f[71] = screenW >> 8;
  f[72] = screenH & 0xFF;
  f[73] = screenH >> 8;
  f.insert(f.end(), body.begin(), body.end());
  if (palette8) {
    f.push_back(12);
    f.insert(f.end(), palette8->begin(), palette8->end());
  }
  return f;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the test in a fresh directory with a data/ folder, as the show runs.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) : dir_("gfx-" + name) {
    std::filesystem::create_directories(dir_.path() / "data");
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testing_support::TempDir dir_;
  testing_support::InDirectory inside_{dir_.path()};
};

struct RgbImage {
  int width = 0, height = 0;
  Bytes rgb;
};

// Reads a binary PPM (P6, maxval 255).
inline std::optional<RgbImage> parsePpm(const Bytes& data) {
  std::size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < data.size()) {
      const char c = static_cast<char>(data[pos]);
      if (c == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  if (token() != "P6") return std::nullopt;
  RgbImage img;
  img.width = std::stoi(token());
  img.height = std::stoi(token());
  if (token() != "255") return std::nullopt;
  ++pos;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height * 3;
  if (data.size() < pos + n) return std::nullopt;
  img.rgb.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n));
  return img;
}

inline Bytes runAndCapture(const std::string& command) {
  Bytes out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

// The picture as netpbm's pcxtoppm (or else ImageMagick) decodes it; nothing when neither is installed.
inline std::optional<RgbImage> referenceDecode(const std::string& file) {
  if (access("/usr/bin/pcxtoppm", X_OK) == 0) return parsePpm(runAndCapture("/usr/bin/pcxtoppm '" + file + "' 2>/dev/null"));
  if (access("/usr/bin/convert", X_OK) == 0)
    return parsePpm(runAndCapture("/usr/bin/convert '" + file + "' -depth 8 ppm:- 2>/dev/null"));
  return std::nullopt;
}

// An 8-bit component after the trip through a six-bit DAC and back out to eight bits.
inline std::uint8_t throughDac(std::uint8_t v) {
  const int c = v >> 2;
  return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

}  // namespace pcxtest
