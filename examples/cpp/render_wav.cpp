// Renders an XM module to a 16-bit stereo WAV file with xmkit, found as a CMake package:
//   find_package(xmkit 1 REQUIRED)  target_link_libraries(render_wav PRIVATE xmkit::xmkit)
#include <xmkit/xmkit.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// Shifting instead of copying memory puts the lowest byte first on any machine, as WAV wants:
// 44100 (0xAC44) in four bytes goes out as 44 AC 00 00.
void put(std::ostream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

// The first size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
// data chunk's head make 36, plus the samples. A frame takes 4 bytes, so 44100 frames a second
// give 176400 bytes a second.
void wavHeader(std::ostream& out, std::uint32_t rate, std::uint32_t dataBytes) {
  out << "RIFF", put(out, 36 + dataBytes, 4), out << "WAVEfmt ";
  put(out, 16, 4), put(out, 1, 2), put(out, 2, 2), put(out, rate, 4), put(out, rate * 4, 4), put(out, 4, 2), put(out, 16, 2);
  out << "data", put(out, dataBytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " IN.xm OUT.wav\n";
    return 2;
  }
  const std::unique_ptr<xmkit, decltype(&xmkit_free)> song(xmkit_new(), &xmkit_free);
  if (!song || xmkit_load_file(song.get(), argv[1]) != XMKIT_OK) {
    std::cerr << (song ? xmkit_error_message(song.get()) : "out of memory") << "\n";
    return 2;
  }
  xmkit_info info;
  xmkit_get_info(song.get(), &info);
  std::cerr << argv[1] << ": \"" << info.title << "\", " << info.channels << " channels, " << info.seconds << " s\n";
  std::ofstream out(argv[2], std::ios::binary);
  // Holds the place with zero sizes; the second header has the same 44 bytes, so it overwrites
  // exactly this one.
  wavHeader(out, 44100, 0);
  std::vector<std::int16_t> buffer(2 * 4096);
  std::uint32_t frames = 0;
  while (const std::size_t n = xmkit_render_int16(song.get(), buffer.data(), 4096)) {
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(4 * n));
    frames += static_cast<std::uint32_t>(n);
  }
  out.seekp(0);
  wavHeader(out, 44100, frames * 4);
  // A failed write leaves the stream in a failed state, so this one test also covers the earlier
  // writes.
  return out.flush() ? 0 : 1;
}
