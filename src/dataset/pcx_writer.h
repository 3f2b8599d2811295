#pragma once
// Standard 8-bit PCX: version 5, run-length coded, one plane, 256-colour palette at the end.
#include <array>
#include <cstdint>
#include <vector>

namespace mk {

using Rgb8Palette = std::array<std::uint8_t, 768>;  // 256 x (r, g, b), 8 bits each

std::vector<std::uint8_t> encodePcx(const std::vector<std::uint8_t>& pixels, int width, int height,
                                    const Rgb8Palette& palette);

}  // namespace mk
