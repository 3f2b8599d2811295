#pragma once
// PNG writing through libpng.
#include <cstdint>
#include <string>

namespace host {

// Writes 8-bit RGB pixels (width * height * 3 bytes). False, with `error` set, on failure.
bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error);
// The same into a new file: false when anything (a link too) has the name already; a file that
// could not be written whole is removed.
bool writeNewPngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error);

}  // namespace host
