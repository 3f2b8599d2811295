#include "host/capture/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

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
  const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
  WavHeader header;
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, static_cast<std::uint32_t>(channels));
  put32(h + 24, static_cast<std::uint32_t>(rate));
  put32(h + 28, static_cast<std::uint32_t>(rate * channels * 2));
  put16(h + 32, static_cast<std::uint32_t>(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, bytes);
  return header;
}

WavFile::~WavFile() { close(nullptr); }

bool WavFile::open(const std::string& path, int sampleRate, int channels, std::string* error) {
  close(nullptr);
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  rate_ = sampleRate;
  channels_ = channels;
  dataBytes_ = 0;
  failed_ = false;
  const WavHeader header = wavHeader(rate_, channels_, 0);
  failed_ = std::fwrite(header.data(), header.size(), 1, file_) != 1;
  return true;
}

void WavFile::write(const std::int16_t* samples, std::size_t frames) {
  if (!file_ || failed_) return;
  const std::size_t count = frames * static_cast<std::size_t>(channels_);
  std::uint8_t buffer[4096];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min(count - done, sizeof buffer / 2);
    for (std::size_t i = 0; i < n; ++i) put16(buffer + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
    if (std::fwrite(buffer, 2, n, file_) != n) failed_ = true;
    done += n;
  }
  dataBytes_ += count * 2;
}

bool WavFile::close(std::string* error) {
  if (!file_) return true;
  const WavHeader header = wavHeader(rate_, channels_, dataBytes_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header.data(), header.size(), 1, file_) != 1) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_ && error) *error = "writing the WAV file failed";
  return !failed_;
}

}  // namespace host
