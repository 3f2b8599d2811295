// Rendering to a file or to standard output: a WAV file whose sizes are filled in at the end
// where the output can be gone back to (raw samples with --raw).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/wav_file.h"
#include "xmrender.h"

namespace xmrender {
namespace {

constexpr std::size_t kBlockFrames = 4096;

void writeWavHeader(std::FILE* f, std::uint32_t rate, std::uint64_t frames) {
  const host::WavHeader header = host::wavHeader(int(rate), 2, frames * 4);
  std::fwrite(header.data(), 1, header.size(), f);
}

// Little-endian whatever the machine.
void toLittleEndian(std::vector<std::int16_t>& samples, std::size_t count) {
  const std::uint16_t probe = 1;
  if (*reinterpret_cast<const std::uint8_t*>(&probe) == 1) return;
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v << 8 | v >> 8));
  }
}

}  // namespace

int renderToFile(xmkit* song, const Options& o) {
  std::string error;
  host::OutputFile file;
  const bool toStdout = o.out == "-";
  if (!toStdout && !file.open(o.out, &error)) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 2;
  }
  std::FILE* f = toStdout ? stdout : file.stream();
  const bool seekable = toStdout ? std::fseek(f, 0, SEEK_CUR) == 0 : file.seekable();
  // Where the sizes cannot be filled in afterwards (a pipe), they say "as long as there is".
  if (!o.raw) writeWavHeader(f, o.rate, seekable ? 0 : ~std::uint64_t(0));
  SyncLines syncs{0, o.rate};
  if (o.syncs) syncs.listOn(song);

  const double limit = o.seconds > 0 ? o.seconds : kMaxSeconds;
  const std::uint64_t maxFrames = std::uint64_t(limit * o.rate);
  std::vector<std::int16_t> buffer(2 * kBlockFrames);
  std::uint64_t done = 0;
  bool failed = false;
  while (done < maxFrames) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(kBlockFrames, maxFrames - done));
    const std::size_t frames = xmkit_render_int16(song, buffer.data(), want);
    if (frames == 0) break;
    toLittleEndian(buffer, 2 * frames);
    if (std::fwrite(buffer.data(), 4, frames, f) != frames) {
      failed = true;
      break;
    }
    done += frames;
  }
  if (seekable && !failed && !o.raw) {
    failed = std::fseek(f, 0, SEEK_SET) != 0;
    if (!failed) writeWavHeader(f, o.rate, done);
  }
  if (failed) error = "cannot write " + o.out + ": " + std::strerror(errno);
  if (!failed && toStdout && std::fflush(f) != 0) error = "cannot write to standard output: " + std::string(std::strerror(errno)), failed = true;
  if (failed || (!toStdout && !file.commit(&error))) {
    std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 2;
  }
  if (!o.quiet) std::fprintf(stderr, "duration %.3f\n", double(done) / o.rate);
  return 0;
}

}  // namespace xmrender
