/*
 * Checks what the console writes and reads. Most tests point the capture at a string, send code
 * page 437 bytes through one of the write calls and compare the UTF-8 that arrives; one turns on
 * raw mode, where the bytes arrive unchanged. The last test puts lines into a pipe and reads them
 * back with no capture set.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/pc/console.h"
#include "support/temp_dir.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { host::setConsoleCapture(&out); }
  // Both settings outlive a test, so they are put back here: the capture points into the fixture,
  // whose string is destroyed after each test.
  void TearDown() override {
    host::setConsoleCapture(nullptr);
    host::setRawConsole(false);
  }
  std::string out;
};

TEST_F(Console, Cp437BecomesUtf8AndLineEndsPass) {
  host::consoleWrite("\xFE Init\n\r\xB0\x80\xFF", 11);
  EXPECT_EQ(out, "\u25A0 Init\n\r\u2591\u00C7\u00A0");
}

TEST_F(Console, RawConsolePassesTheBytes) {
  host::setRawConsole(true);
  host::consoleWrite("\xFE\xB0\n\r", 4);
  EXPECT_EQ(out, "\xFE\xB0\n\r");
}

TEST_F(Console, PrintfAndStreamGoThroughTheSameConversion) {
  host::consolePrintf("Process killed #%d [%s]\n\r", 105, "Killah 666");
  host::consoleStream() << "\xFE " << 42;
  const std::string longText(2000, 'x');
  host::consolePrintf("%s", longText.c_str());
  EXPECT_EQ(out, "Process killed #105 [Killah 666]\n\r\u25A0 42" + longText);
}

// Every upper byte against the C library's own code page 437 table.
TEST_F(Console, UpperHalfMatchesIconv) {
  // Octal 376 is 0xFE, whose character U+25A0 takes three bytes in UTF-8, so a result of exactly
  // three bytes means iconv knows the code page.
  FILE* probe = popen("printf '\\376' | iconv -f CP437 -t UTF-8 2>/dev/null", "r");
  char buf[8] = {};
  const bool haveIconv = probe && fread(buf, 1, sizeof buf, probe) == 3;
  if (probe) pclose(probe);
  if (!haveIconv) GTEST_SKIP() << "iconv with CP437 is not available";
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  host::consoleWrite(all.data(), all.size());
  const testing_support::TempDir scratch("cp437");
  const std::string file = scratch / "upper.txt";
  std::ofstream(file, std::ios::binary) << all;
  FILE* p = popen(("iconv -f CP437 -t UTF-8 " + file).c_str(), "r");
  std::string expected;
  char chunk[512];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) expected.append(chunk, n);
  pclose(p);
  EXPECT_EQ(out, expected);
}

// A line typed into the program (the sound menu's answer) comes through the descriptor's wait
// line by line, the rest staying for the next read; the input's end ends the last.
TEST(ConsoleInput, LinesComeThroughAPipeOneAtATime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "2\nyes\nend", 10), 10);
  // With the only write end closed, the reader meets the end of input after "end" instead of
  // waiting for more.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  ASSERT_NE(in, nullptr);
  char line[16];
  ASSERT_TRUE(host::consoleReadLine(in, line, sizeof line));
  EXPECT_STREQ(line, "2\n");
  ASSERT_TRUE(host::consoleReadLine(in, line, sizeof line));
  EXPECT_STREQ(line, "yes\n");
  ASSERT_TRUE(host::consoleReadLine(in, line, sizeof line));
  EXPECT_STREQ(line, "end");
  EXPECT_FALSE(host::consoleReadLine(in, line, sizeof line));
  std::fclose(in);
}

}  // namespace
