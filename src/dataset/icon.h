#pragma once
// The show's icon: the first letter of the title picture's logo, on its black, square.
#include <cstdint>
#include <vector>

namespace mk {

// The sizes the icon is made in (desktop menus, the window, software centres).
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// size x size pixels of 8-bit RGB, row by row: each pixel the average of the part of the title
// picture's square that it covers.
std::vector<std::uint8_t> makeIconRgb(int size);

}  // namespace mk
