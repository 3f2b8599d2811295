#pragma once
// Screen buffer pool and the shared lookup tables.
#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;  // one ScreenBuffer
constexpr int kPoolSlots = 30;

// A ScreenBuffer is 64,000 bytes of palette indices, pixel (x, y) at y * 320 + x.
using ScreenBuffer = std::uint8_t*;

extern ScreenBuffer BufferPool[kPoolSlots];  // nullptr: slot empty
extern std::int32_t* RowOffsets;             // 200 entries, y * 320
extern float SinTable[256];
extern float CosTable[256];
extern std::uint32_t TablesBuilt;

void buildTables();
// Builds the tables when they are not built yet.
void ensureTables();
void allocScreenBuffer(int slot);
void freeScreenBuffer(int slot);
void allocScreenBuffers(int count);
void freeAllScreenBuffers();
