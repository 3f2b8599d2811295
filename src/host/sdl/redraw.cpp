/*
 * Turns the scaler's changed rows, or the whole picture, into matching lists of rows to render and
 * window rectangles to send.
 */
#include "host/sdl/redraw.h"

namespace host::sdl {

Redraw planRedraw(const PictureScaler& scaler, bool whole) {
  Redraw plan;
  plan.whole = whole;
  const PixelRect& r = scaler.rect();
  plan.rows = whole ? std::vector<RowSpan>{RowSpan{0, r.h}} : scaler.spans();
  // A span's last row is exclusive: rows 10 to 14 of a picture at y 40 become a rectangle at y 50,
  // 4 high.
  for (const RowSpan& s : plan.rows) plan.screen.push_back(PixelRect{r.x, r.y + s.first, r.w, s.last - s.first});
  return plan;
}

void drawRows(const PictureScaler& scaler, RowSpan rows, std::uint8_t* window, std::size_t pitch) {
  const PixelRect& r = scaler.rect();
  std::uint8_t* dst = window + static_cast<std::size_t>(r.y + rows.first) * pitch + static_cast<std::size_t>(r.x) * 4;
  scaler.render(rows.first, rows.last, reinterpret_cast<std::uint32_t*>(dst), pitch);
}

}  // namespace host::sdl
