#include "host/capture/wav_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

std::uint32_t le32(const std::string& d, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
  return v;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What is on disk at any moment (as a killed writer leaves it) is a whole WAV file: the sizes in
// its header are those of the samples after it, and at most a tenth of a second is not out yet.
TEST(WavFile, TheFileOnDiskAlwaysStatesTheSizeOfTheSamplesItHolds) {
  const testing_support::TempDir dir("wav");
  const std::string path = dir / "sound.wav";
  host::WavFile wav;
  ASSERT_TRUE(wav.open(path, 44100, 2, nullptr));
  std::vector<std::int16_t> block(2 * 630);  // a frame's sound at 70 Hz
  std::uint64_t written = 0;
  for (int frame = 0; frame < 200; ++frame) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(frame * 100 + static_cast<int>(i));
    wav.write(block.data(), block.size() / 2);
    written += block.size() * 2;
    const std::string d = contents(path);
    ASSERT_GE(d.size(), 44u);
    ASSERT_EQ(d.substr(0, 4), "RIFF");
    ASSERT_EQ(le32(d, 4), d.size() - 8) << "frame " << frame;
    ASSERT_EQ(le32(d, 40), d.size() - 44) << "frame " << frame;
    ASSERT_LE(written - (d.size() - 44), 44100u * 4 / 10) << "frame " << frame;
  }
  ASSERT_TRUE(wav.close(nullptr));
  const std::string d = contents(path);
  EXPECT_EQ(d.size(), 44 + written);
  EXPECT_EQ(le32(d, 40), written);
  // The samples in order, little-endian: the last frame's last sample.
  const auto last = static_cast<std::uint16_t>(block.back());
  EXPECT_EQ(static_cast<unsigned char>(d[d.size() - 2]), last & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(d[d.size() - 1]), last >> 8);
}

}  // namespace
