// The helpers' Windows form under wine: arguments arrive as given whatever they hold, the pipes
// (standard input, descriptor 3, standard output) carry every byte, a child that takes nothing is
// given up on and ended, a child left running ends with its ChildProcess (and is seen by the
// life watch until then) and with a program that was killed. The child is this
// program itself, started with a role as its first argument.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/capture/child_process.h"
#include "host/os/wide.h"

namespace {

std::string thisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return host::os::narrow(std::wstring(path, n));
}

// The child's roles.
int childMain(const std::string& role) {
  for (int fd = 0; fd < 3; ++fd) _setmode(fd, _O_BINARY);
  if (role == "--echo") {  // its arguments as CommandLineToArgvW reads them, each ended by a NUL
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; i < count; ++i) {
      const std::string a = host::os::narrow(args[i]);
      std::fwrite(a.c_str(), 1, a.size() + 1, stdout);
    }
    std::fputs("oops\n", stderr);
    return 3;
  }
  if (role == "--count") {  // the bytes of standard input, then of descriptor 3
    long long counts[2] = {0, 0};
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      _setmode(i == 0 ? 0 : 3, _O_BINARY);
      for (int n; (n = _read(i == 0 ? 0 : 3, buffer, sizeof buffer)) > 0;) counts[i] += n;
    }
    std::printf("%lld %lld", counts[0], counts[1]);
    return 0;
  }
  if (role == "--sleep") {  // its process id, then nothing more
    std::printf("%lu", GetCurrentProcessId());
    std::fclose(stdout);
    Sleep(INFINITE);
  }
  if (role == "--crash") ExitProcess(0xC0000005u);
  if (role == "--parent") {  // a child of its own, then an end that closes no handle in order (as when killed)
    static host::ChildProcess child;
    if (!child.start({thisProgram(), "--sleep"}, false, true)) return 1;
    std::uint8_t pid[32];
    const long n = child.readOutput(pid, sizeof pid);
    std::fwrite(pid, 1, n > 0 ? static_cast<std::size_t>(n) : 0, stdout);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 9);
  }
  return 1;
}

std::string allOutput(host::ChildProcess& child) {
  std::string out;
  std::uint8_t buffer[4096];
  for (long n; (n = child.readOutput(buffer, sizeof buffer)) > 0;) out.append(reinterpret_cast<char*>(buffer), n);
  return out;
}

int noStops() { return 0; }
int oneStop() { return 1; }

host::HelperLimits shortLimits() {
  host::HelperLimits limits;
  limits.quiet = std::chrono::milliseconds(300);
  limits.grace = std::chrono::milliseconds(200);
  return limits;
}

TEST(ChildProcessWindows, ArgumentsArriveAsGivenAndTheStatusAndErrorsComeBack) {
  const std::vector<std::string> tricky = {"plain", "two words", "", "\"quoted\"", "back\\slash", "ends in \\",
                                           "\\\\server\\share\\", "a \\\" b", "tab\there", "é ü 日本", "file:C:\\x y\\z.mkv"};
  std::vector<std::string> args = {thisProgram(), "--echo"};
  args.insert(args.end(), tricky.begin(), tricky.end());
  host::ChildProcess child;
  ASSERT_TRUE(child.start(args, false, true));
  const std::string out = allOutput(child);
  const host::ChildExit exit = child.wait(noStops, host::HelperLimits{});
  std::vector<std::string> got;
  for (std::size_t at = 0; at < out.size(); at = out.find('\0', at) + 1) got.push_back(out.substr(at, out.find('\0', at) - at));
  EXPECT_EQ(got, tricky);
  EXPECT_EQ(exit.how, host::ChildExit::Exited);
  EXPECT_EQ(exit.status, 3);
  EXPECT_EQ(child.errors(), "oops");
  EXPECT_EQ(child.errors(2), "...ps");  // the last characters, cut
}

TEST(ChildProcessWindows, BothInputsCarryEveryByte) {
  host::ChildProcess child;
  ASSERT_TRUE(child.start({thisProgram(), "--count"}, true, true, {}, true));
  // More than a pipe holds, so that the write waits for the child to read.
  const std::vector<std::uint8_t> picture(3 * (1 << 20) + 7, 0x5a), sound(100000, 0);
  EXPECT_EQ(child.writeInput(picture.data(), picture.size(), noStops, host::HelperLimits{}), host::InputWrite::Written);
  child.closeInput();
  // Descriptor 3 is read after standard input's end: it held what was written meanwhile.
  host::ChildProcess second;
  ASSERT_TRUE(second.start({thisProgram(), "--count"}, true, true, {}, true));
  EXPECT_EQ(second.writeSecondInput(sound.data(), sound.size(), noStops, host::HelperLimits{}), host::InputWrite::Written);
  second.closeInput();
  EXPECT_EQ(allOutput(child), std::to_string(picture.size()) + " 0");
  EXPECT_EQ(allOutput(second), "0 " + std::to_string(sound.size()));
  EXPECT_TRUE(child.wait(noStops, host::HelperLimits{}).ok());
  EXPECT_TRUE(second.wait(noStops, host::HelperLimits{}).ok());
}

TEST(ChildProcessWindows, AChildThatTakesNothingIsGivenUpOnAndEnded) {
  const struct {
    host::StopCount stops;
    host::InputWrite write;
    host::ChildExit::How end;
  } cases[] = {{noStops, host::InputWrite::Hung, host::ChildExit::EndedHung},
               {oneStop, host::InputWrite::Stopped, host::ChildExit::EndedOnStop}};
  for (const auto& c : cases) {
    host::ChildProcess child;
    ASSERT_TRUE(child.start({thisProgram(), "--sleep"}, true));
    const std::vector<std::uint8_t> frames(4 * (1 << 20));
    host::HelperLimits limits = shortLimits();
    limits.stopsBefore = 0;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(child.writeInput(frames.data(), frames.size(), c.stops, limits), c.write);
    EXPECT_EQ(child.wait(c.stops, limits).how, c.end);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }
}

TEST(ChildProcessWindows, AChildLeftRunningEndsWithItsOwner) {
  long pid = 0;
  {
    host::ChildProcess child;
    ASSERT_TRUE(child.start({thisProgram(), "--sleep"}, false, true));
    pid = std::atol(allOutput(child).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(host::processGone(pid));
    EXPECT_GE(host::groupActivity(static_cast<int>(pid)).work, 0);  // the life watch sees it
  }
  EXPECT_TRUE(host::processGone(pid));
  EXPECT_EQ(host::groupActivity(static_cast<int>(pid)).work, -1);
}

TEST(ChildProcessWindows, AHelperEndsWithAProgramThatWasKilled) {
  host::ChildProcess parent;
  ASSERT_TRUE(parent.start({thisProgram(), "--parent"}, false, true));
  const long pid = std::atol(allOutput(parent).c_str());
  EXPECT_EQ(parent.wait(noStops, host::HelperLimits{}).status, 9);
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, Sleep(50)) gone = host::processGone(pid);
  EXPECT_TRUE(gone);
}

TEST(ChildProcessWindows, AnExceptionsEndReadsAsOne) {
  host::ChildProcess child;
  ASSERT_TRUE(child.start({thisProgram(), "--crash"}, false));
  const host::ChildExit exit = child.wait(noStops, host::HelperLimits{});
  EXPECT_EQ(exit.how, host::ChildExit::Signalled);
  EXPECT_EQ(host::stepFailure("the encoder", exit), "the encoder was killed (exception 0xc0000005)");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "--echo" || role == "--count" || role == "--sleep" || role == "--crash" || role == "--parent") return childMain(role);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
