/*
 * Writes sound to a WAV file in batches and keeps its header in step with the data. open() puts
 * down a header for zero bytes, write() gathers samples in buffer_, and flush() appends them at
 * the end of the data and then rewrites the header. The first failed write sets failed_, after
 * which further sound is dropped until the next open(); close() flushes the remainder and reports
 * the outcome.
 */
#include "host/capture/wav_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/os/files.h"

namespace host {
namespace {

// Stored byte by byte, low byte first as WAV requires, whatever the machine's own byte order.
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace

WavHeader wavHeader(int rate, int channels, std::uint64_t dataBytes) {
  // Capped so that adding 36 below still fits in 32 bits.
  const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
  WavHeader header;
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put32(h + 4, 36 + bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, static_cast<std::uint32_t>(channels));
  put32(h + 24, static_cast<std::uint32_t>(rate));
  // Bytes per second, then bytes per sample frame: 48000 Hz stereo gives 192000 and 4.
  put32(h + 28, static_cast<std::uint32_t>(rate * channels * 2));
  put16(h + 32, static_cast<std::uint32_t>(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, bytes);
  return header;
}

// An error is lost here; a caller that needs the outcome calls close() itself first.
WavFile::~WavFile() { close(nullptr); }

namespace {

bool writeAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const long long n = os::writeAt(fd, data, size, offset);
    // An interrupted write is repeated, and a short one goes on from where it stopped. Zero bytes
    // written counts as failure, or the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

bool WavFile::open(const std::string& path, int sampleRate, int channels, std::string* error) {
  close(nullptr);
  fd_ = os::openFile(path, os::OpenAs::Replacing);
  if (fd_ < 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  rate_ = sampleRate;
  channels_ = channels;
  dataBytes_ = 0;
  // At 48000 Hz stereo this is 4800 * 2 * 2 = 19200 bytes.
  flushBytes_ = static_cast<std::size_t>(sampleRate / 10) * static_cast<std::size_t>(channels) * 2;
  buffer_.clear();
  buffer_.reserve(flushBytes_ + 4096);
  const WavHeader header = wavHeader(rate_, channels_, 0);
  failed_ = !writeAt(fd_, header.data(), header.size(), 0);
  return true;
}

void WavFile::write(const std::int16_t* samples, std::size_t frames) {
  if (fd_ < 0 || failed_) return;
  const std::size_t count = frames * static_cast<std::size_t>(channels_);
  for (std::size_t i = 0; i < count; ++i) {
    // The unsigned cast keeps the two's complement bits, so -2 is stored as FE FF.
    const auto v = static_cast<std::uint16_t>(samples[i]);
    buffer_.push_back(static_cast<std::uint8_t>(v));
    buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  if (buffer_.size() >= flushBytes_) flush();
}

void WavFile::flush() {
  if (failed_ || buffer_.empty()) return;
  const std::int64_t end = static_cast<std::int64_t>(sizeof(WavHeader) + dataBytes_);
  if (!writeAt(fd_, buffer_.data(), buffer_.size(), end)) {
    failed_ = true;
    return;
  }
  // Counted only after the samples are written whole, so the header that follows never claims
  // sound that is not there.
  dataBytes_ += buffer_.size();
  buffer_.clear();
  const WavHeader header = wavHeader(rate_, channels_, dataBytes_);
  if (!writeAt(fd_, header.data(), header.size(), 0)) failed_ = true;
}

bool WavFile::close(std::string* error) {
  if (fd_ < 0) return true;
  flush();
  // Closing can itself report a write error, so its result counts too.
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (failed_ && error) *error = "writing the WAV file failed";
  return !failed_;
}

}  // namespace host
