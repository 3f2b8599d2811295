#include "dataset/pcx_writer.h"

namespace mk {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, int v) {
  out[at] = std::uint8_t(v & 0xFF);
  out[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> encodePcx(const std::vector<std::uint8_t>& pixels, int width, int height,
                                    const Rgb8Palette& palette) {
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version 5: 256-colour palette at the end
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel per plane
  put16(out, 8, width - 1);
  put16(out, 10, height - 1);
  put16(out, 12, 72);
  put16(out, 14, 72);
  out[65] = 1;  // planes
  put16(out, 66, width + (width & 1));  // bytes per line, always even
  put16(out, 68, 1);                    // colour palette
  put16(out, 70, width);                // screen size
  put16(out, 72, height);
  const int stride = width + (width & 1);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + std::size_t(y) * width;
    // Runs never cross a row; an odd width gets one pad byte of 0.
    int x = 0;
    while (x < stride) {
      const std::uint8_t v = x < width ? row[x] : 0;
      int run = 1;
      while (x + run < stride && run < 63 && (x + run < width ? row[x + run] : 0) == v) ++run;
      if (run > 1 || v >= 0xC0) out.push_back(std::uint8_t(0xC0 | run));
      out.push_back(v);
      x += run;
    }
  }
  out.push_back(12);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

}  // namespace mk
