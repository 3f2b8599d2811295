#pragma once
// Per-pixel lookup maps around a centre point (angle, radial distance) and their packing.
#include <cstdint>

std::uint8_t angleToByte(float angle, float factor);
void makeAngleMap(std::uint8_t* map, int width, int height, int cx, int cy, std::uint8_t base, float factor);
void makeRadialMap(std::uint8_t* map, int width, int height, int cx, int cy, float scaleX, float scaleY,
                   float k1, float k2, float k3, int invert, int offset);
void packMaps(const std::uint8_t* low, const std::uint8_t* high, std::uint16_t* out, int width, int height);
