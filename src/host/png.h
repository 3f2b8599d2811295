#pragma once
// PNG writing through libpng.
#include <cstdint>
#include <string>

namespace host {

// Writes 8-bit RGB pixels (width * height * 3 bytes). False, with `error` set, on failure.
bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error);
// The same into a file that must not exist yet (not even as a link); `error` is strerror(EEXIST)
// when it does, and a half-written file is removed.
bool writeNewPngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error);

}  // namespace host
