#pragma once
// Screenshots of the window: PNG files in the current directory under fresh names.
#include <cstdint>
#include <string>

namespace host {

// Writes 8-bit RGB pixels as screenshot-YYYYMMDD-HHMMSS.png in the current directory (with -2,
// -3 ... when that name is taken) and returns the name; never replaces or writes through anything
// that exists. On failure returns "" with `error` set.
std::string saveScreenshot(const std::uint8_t* rgb, int width, int height, std::string* error);

}  // namespace host
