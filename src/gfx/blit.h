#pragma once
// Additive blitters into a 320x200 ScreenBuffer, clipped per pixel.
#include <cstdint>

void blitAdd(const std::uint8_t* source, std::uint8_t* destination, int width, int height, std::int16_t x,
             std::int16_t y);
void blitAddLimit(const std::uint8_t* source, std::uint8_t* destination, int width, int height, std::int16_t x,
                  std::int16_t y, std::uint8_t limit);
