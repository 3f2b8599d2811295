/*
 * Manages the pool of screen buffers and fills the row-offset, sine and cosine tables. Allocating
 * a buffer builds the tables first when needed. That order matters: buildTables sets every slot to
 * null without freeing it, so it belongs before the first allocation.
 */
#include "base/tables.h"

#include "base/alloc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

ScreenBuffer BufferPool[kPoolSlots] = {};
std::int32_t* RowOffsets = nullptr;
float SinTable[256] = {};
float CosTable[256] = {};
std::uint32_t TablesBuilt = 0;

void buildTables() {
  RowOffsets = static_cast<std::int32_t*>(showAlloc(kScreenHeight * sizeof(std::int32_t)));
  for (int y = 0; y < kScreenHeight; ++y) RowOffsets[y] = y * kScreenWidth;
  for (auto& slot : BufferPool) slot = nullptr;
  TablesBuilt = 1;
  for (int i = 0; i < 256; ++i) {
    // The step is 2 pi / 256, so 64 entries make a quarter turn and SinTable[64] is 1.
    const double angle = i * 0.02454369260617026;
    SinTable[i] = static_cast<float>(std::sin(angle));
    CosTable[i] = static_cast<float>(std::cos(angle));
  }
}

void ensureTables() {
  if (!TablesBuilt) buildTables();
}

void allocScreenBuffer(int slot) {
  ensureTables();
  auto* block = static_cast<std::uint8_t*>(showAlloc(kScreenBytes));
  BufferPool[slot] = block;
  std::memset(block, 0, kScreenBytes);
}

void freeScreenBuffer(int slot) {
  if (BufferPool[slot]) {
    std::free(BufferPool[slot]);
    // Marks the slot empty, so freeing it again does nothing.
    BufferPool[slot] = nullptr;
  }
}

void allocScreenBuffers(int count) {
  for (int slot = 0; slot < count; ++slot) allocScreenBuffer(slot);
}

void freeAllScreenBuffers() {
  for (int slot = 0; slot < kPoolSlots; ++slot) freeScreenBuffer(slot);
}
