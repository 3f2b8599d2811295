#pragma once
// PCX picture loader: 8-bit run-length pixels, optional 256-colour palette at the end.
#include <cstddef>
#include <cstdint>
#include <string>

extern std::uint32_t pcxLastError;
extern std::uint32_t pcxBytesRead;
extern std::uint32_t pcxPaletteFound;

int loadPcx(const char* name, std::uint8_t* pixels, std::uint8_t* palette, int width, int height);
// loadPcx for a file named the host's way (a tool's argument), with the same results.
int loadPcxFile(const std::string& path, std::uint8_t* pixels, std::uint8_t* palette, int width, int height);
int loadPcxScreen(const char* name, std::uint8_t* pixels);
void decodePcx(const std::uint8_t* data, std::size_t length, std::uint8_t* pixels, std::uint8_t* palette,
               int width, int height);
std::uint32_t pcxPictureSize(const char* name);
std::uint32_t loadAndCount(const char* name, int slot);

// What a loadPcx result code means, for tools and messages.
const char* describePcxResult(int code);
