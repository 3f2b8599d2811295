#pragma once
// A 16-bit PCM WAV file written as it goes. Its header's sizes stay true as it grows: every
// tenth of a second of sound goes out with the sizes rewritten after it, so a file whose writer
// was killed still opens with the length of what it holds.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/audio_sink.h"

namespace host {

// The 44-byte header of a 16-bit PCM WAV file with `dataBytes` of samples. The RIFF sizes are
// 32-bit: more data keeps the largest size they can state.
using WavHeader = std::array<std::uint8_t, 44>;
WavHeader wavHeader(int sampleRate, int channels, std::uint64_t dataBytes);

class WavFile : public AudioSink {
 public:
  WavFile() = default;
  ~WavFile() override;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  bool open(const std::string& path, int sampleRate, int channels, std::string* error);
  bool close(std::string* error);  // writes the sizes; true when everything reached the file
  bool isOpen() const { return fd_ >= 0; }
  bool failed() const { return failed_; }  // a write has failed (a full disk); close() says so too

  int sampleRate() const override { return rate_; }
  int channels() const override { return channels_; }
  void write(const std::int16_t* samples, std::size_t frames) override;

 private:
  // Writes what is buffered, then the header with the sizes of all written so far.
  void flush();

  int fd_ = -1;
  int rate_ = 0;
  int channels_ = 0;
  std::uint64_t dataBytes_ = 0;  // in the file
  std::vector<std::uint8_t> buffer_;  // little-endian samples not yet written
  std::size_t flushBytes_ = 0;        // a tenth of a second
  bool failed_ = false;
};

}  // namespace host
