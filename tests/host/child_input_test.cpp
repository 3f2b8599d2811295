#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// How a helper's end reads in the recorder's words: its status, or the signal that ended it.
TEST(ChildEnds, EachEndReadsInWords) {
  const struct {
    const char* script;
    const char* words;
  } cases[] = {{"exit 3", "the encoder failed (exit status 3)"},
               {"kill -9 $$", "the encoder was killed (Killed)"}};
  for (const auto& c : cases) {
    host::ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", c.script}, false));
    EXPECT_EQ(host::stepFailure("the encoder", child.wait(nullptr, host::HelperLimits{})), c.words) << c.script;
  }
}

// Whether the program a probe folder is named after has ended: this one has not (whatever an
// earlier call left in errno), a child that ended and was collected has.
TEST(ChildEnds, AProgramIsGoneOnlyOnceItEnded) {
  char t[] = "true";
  char* argv[] = {t, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "true", nullptr, nullptr, argv, nullptr), 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_TRUE(host::processGone(pid));
  errno = ESRCH;
  EXPECT_FALSE(host::processGone(getpid()));
}

}  // namespace
