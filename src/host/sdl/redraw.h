#pragma once
// What the window's CPU drawing path redoes at a present: after a resize, an expose or a new
// mode the whole window (black first, then every row of the picture); else only the rows of the
// scaled picture that the new picture changed (PictureScaler::update), each sent to the screen as
// one rectangle. No SDL here, so the tests check it without a window.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/capture/picture_scaler.h"

namespace host::sdl {

struct Redraw {
  bool whole = false;              // the whole window is cleared and sent
  std::vector<RowSpan> rows;       // rows of the scaled picture to render
  std::vector<PixelRect> screen;   // the same rows in the window, one rectangle each
};
Redraw planRedraw(const PictureScaler& scaler, bool whole);

// Renders `rows` of the scaled picture to where they show in a window of 0x00RRGGBB pixels,
// `pitch` bytes a row.
void drawRows(const PictureScaler& scaler, RowSpan rows, std::uint8_t* window, std::size_t pitch);

}  // namespace host::sdl
