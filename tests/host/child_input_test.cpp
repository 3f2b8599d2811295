#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/capture/child_process.h"
#include "support/temp_dir.h"

namespace {

// Frames handed to a slow reader by reference, from two buffers in turn as the recording does
// (each buffer filled again as soon as the next frame went in): the reader gets every frame as
// it was when it was written, none overwritten by a later one.
TEST(ChildInput, FramesByReferenceFromTwoBuffersArriveAsWritten) {
  const testing_support::TempDir dir("input");
  const std::string out = dir / "out";
  host::ChildProcess reader;
  ASSERT_TRUE(reader.start({"/bin/sh", "-c", "sleep 0.3; exec cat > \"$0\"", out}, true));
  ASSERT_GT(reader.inputCapacity(), 0u);
  const std::size_t size = 2 * reader.inputCapacity() + 3 * 4096 + 123;
  std::vector<std::uint8_t> buffers[2];
  std::string expected;
  for (int frame = 0; frame < 8; ++frame) {
    std::vector<std::uint8_t>& buffer = buffers[frame % 2];
    buffer.resize(size);
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(frame * 31 + i % 251);
    expected.append(buffer.begin(), buffer.end());
    ASSERT_EQ(reader.writeInput(buffer.data(), size, nullptr, host::HelperLimits{}, true), host::InputWrite::Written);
  }
  reader.closeInput();
  EXPECT_TRUE(reader.wait(nullptr, host::HelperLimits{}).ok());
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "a frame changed in the pipe";
}

}  // namespace
