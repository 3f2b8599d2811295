#pragma once
// A 16-bit PCM WAV file written as it goes; the header's sizes are filled in on close.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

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
  bool isOpen() const { return file_ != nullptr; }
  bool failed() const { return failed_; }  // a write has failed (a full disk); close() says so too

  int sampleRate() const override { return rate_; }
  int channels() const override { return channels_; }
  void write(const std::int16_t* samples, std::size_t frames) override;

 private:
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  std::uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace host
