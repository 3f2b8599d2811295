// PCX loader. Choices where the format leaves room:
// - Data that ends before width * height pixels are produced stops the decode there; the pixels
//   not reached keep what the buffer held. A run byte that is the file's last byte has no value
//   and writes nothing.
// - A run that would go past the last pixel is cut at the last pixel; the rest is dropped.
// - pcxPictureSize gives 0 when the file has fewer than 128 bytes (no complete header).
// - When the whole-file buffer cannot be allocated, loadPcx returns 512 + 8 (DOS "insufficient
//   memory" on the read step) and leaves both buffers untouched. A file longer than any picture
//   can be (kMaxFileBytes) is refused the same way before anything is allocated, so a huge
//   file in the data folder costs no memory.
#include "gfx/pcx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/tables.h"
#include "gfx/vga.h"
#include "host/pc/dosfile.h"

std::uint32_t pcxLastError = 0;
std::uint32_t pcxBytesRead = 0;
std::uint32_t pcxPaletteFound = 0;

namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kPaletteTail = 769;  // marker byte + 768 palette bytes at the file's end
constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::uint8_t kRunFlag = 192;
constexpr int kShortRead = 1234;
// A 4096 x 4096 picture whose every pixel takes a run pair, with header and palette, fits twice.
constexpr std::uint32_t kMaxFileBytes = 64u << 20;
constexpr int kSeekFailed = 256;
constexpr int kReadFailed = 512;
constexpr int kDosInsufficientMemory = 8;

// Runs one DOS call whose result the loader checks: pcxLastError is cleared before and set on failure.
int checked(int result) {
  pcxLastError = 0;
  if (result != 0) pcxLastError = static_cast<std::uint32_t>(result);
  return result;
}

}  // namespace

void decodePcx(const std::uint8_t* data, std::size_t length, std::uint8_t* pixels, std::uint8_t* palette,
               int width, int height) {
  const std::size_t total = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
  std::size_t in = kHeaderBytes;
  std::size_t out = 0;
  while (out < total && in < length) {
    const std::uint8_t b = data[in++];
    if (b < kRunFlag) {
      pixels[out++] = b;
      continue;
    }
    if (in >= length) break;
    const std::uint8_t value = data[in++];
    std::size_t count = b - kRunFlag;
    if (count > total - out) count = total - out;
    std::memset(pixels + out, value, count);
    out += count;
  }

  if (length < kPaletteTail || data[length - kPaletteTail] != kPaletteMarker) {
    pcxPaletteFound = 0;
    return;
  }
  std::uint8_t* destination = palette && palette != defaultPalette ? palette : ensureDefaultPalette();
  const std::uint8_t* source = data + length - (kPaletteTail - 1);
  for (int k = 0; k < kPaletteBytes; ++k) destination[k] = source[k] >> 2;
  pcxPaletteFound = 1;
}

namespace {

// Everything of loadPcx after the open.
int readOpenPcx(host::DosFile& file, std::uint8_t* pixels, std::uint8_t* palette, int width, int height) {
  std::uint32_t length = 0;
  if (const int rc = checked(file.seekEnd(length))) return kSeekFailed + rc;
  file.seekStart();

  auto* buffer = length <= kMaxFileBytes ? static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1)) : nullptr;
  if (!buffer) {
    pcxLastError = kDosInsufficientMemory;
    return kReadFailed + kDosInsufficientMemory;
  }
  std::uint32_t got = 0;
  const int readResult = checked(file.read(buffer, length, got));
  pcxBytesRead = got;
  if (readResult != 0 || got != length) {
    std::free(buffer);
    return readResult != 0 ? kReadFailed + readResult : kShortRead;
  }
  if (const int rc = file.close(); rc != 0) pcxLastError = static_cast<std::uint32_t>(rc);

  decodePcx(buffer, length, pixels, palette, width, height);
  std::free(buffer);
  return 0;
}

}  // namespace

int loadPcx(const char* name, std::uint8_t* pixels, std::uint8_t* palette, int width, int height) {
  host::DosFile file;
  if (const int rc = checked(file.open(name))) return rc;
  return readOpenPcx(file, pixels, palette, width, height);
}

int loadPcxFile(const std::string& path, std::uint8_t* pixels, std::uint8_t* palette, int width, int height) {
  host::DosFile file;
  if (const int rc = checked(file.openHostPath(path))) return rc;
  return readOpenPcx(file, pixels, palette, width, height);
}

int loadPcxScreen(const char* name, std::uint8_t* pixels) { return loadPcx(name, pixels, nullptr, kScreenWidth, kScreenHeight); }

std::uint32_t pcxPictureSize(const char* name) {
  host::DosFile file;
  if (file.open(name) != 0) return 0;
  std::uint8_t header[kHeaderBytes];
  std::uint32_t got = 0;
  if (file.read(header, kHeaderBytes, got) != 0 || got < kHeaderBytes) return 0;
  const std::uint32_t w = header[70] | (header[71] << 8);
  const std::uint32_t h = header[72] | (header[73] << 8);
  return w * h;
}

std::uint32_t loadAndCount(const char* name, int slot) {
  std::uint8_t* pixels = slot >= 0 && slot < kPoolSlots ? BufferPool[slot] : nullptr;
  if (!pixels) return 0;  // an empty slot has nothing to load into
  loadPcx(name, pixels, nullptr, kScreenWidth, kScreenHeight);
  std::uint32_t count = 0;
  for (int i = 0; i < kScreenBytes; ++i) count += pixels[i] != 0;
  return count;
}

const char* describePcxResult(int code) {
  if (code == 0) return "loaded";
  if (code == kShortRead) return "the file could not be read whole";
  static const char* const kDos[] = {"", "", "file not found", "path not found", "too many open files",
                                     "access denied", "", "", "insufficient memory"};
  const int dos = code % 256;
  const char* what = dos >= 0 && dos < 9 && kDos[dos][0] ? kDos[dos] : "DOS error";
  static thread_local char text[96];
  const char* step = code < 256 ? "cannot open" : code < 512 ? "cannot seek" : code < 768 ? "cannot read" : nullptr;
  if (!step) return "unknown result";
  std::snprintf(text, sizeof text, "%s: %s", step, what);
  return text;
}
