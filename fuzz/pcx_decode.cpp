// decodePcx on arbitrary bytes. The first two bytes choose the picture's size and whether a
// palette buffer is given; the rest is the file. The buffers are exactly as large as stated, so
// any read past the data or write past width * height is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 1 + data[0];                // 1..256
  const int height = 1 + 2 * (data[1] & 0x7F);  // 1..255
  const bool ownPalette = data[1] & 0x80;
  std::vector<std::uint8_t> file(data + 2, data + size);  // its own block, so reads past it are caught
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::vector<std::uint8_t> palette(768);
  decodePcx(file.data(), file.size(), pixels.data(), ownPalette ? palette.data() : nullptr, width, height);
  return 0;
}
