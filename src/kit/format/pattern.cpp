// XM pattern data: each cell a byte of flags (top bit set) saying which of its five fields
// follow, or, without the flag, the note and all four others.
#include "kit/format/module.h"

namespace kit {

bool unpackPattern(const std::uint8_t* p, std::size_t size, std::uint32_t rows, std::uint32_t channels,
                   std::vector<Cell>& cells) {
  cells.assign(std::size_t(rows) * channels, Cell{});
  std::size_t pos = 0;
  auto next = [&](std::uint8_t& out) {
    if (pos >= size) return false;
    out = p[pos++];
    return true;
  };
  for (Cell& cell : cells) {
    if (pos >= size) break;  // the rest of the pattern is empty
    std::uint8_t first = p[pos++];
    std::uint8_t fields = 0x1F;
    if (first & 0x80) {
      fields = first;
    } else {
      cell.note = first;
      fields = 0x1E;
    }
    bool ok = true;
    if (fields & 0x01) ok = ok && next(cell.note);
    if (fields & 0x02) ok = ok && next(cell.instrument);
    if (fields & 0x04) ok = ok && next(cell.volume);
    if (fields & 0x08) ok = ok && next(cell.effect);
    if (fields & 0x10) ok = ok && next(cell.param);
    if (!ok) return false;
    if (cell.note > kNoteOff) cell.note = 0;
  }
  return true;
}

}  // namespace kit
