// The program on a terminal (a pseudo-terminal of the test's own, standard output and error both
// on it, as in a shell): the progress line of a headless run fits the terminal's width and, however
// the show ends, leaves the screen as the console's text alone would have left it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "show_run.h"
#include "support/x_server.h"

namespace ts = testing_support;

namespace {

struct TerminalRun {
  std::string transcript;  // every byte the terminal was sent
  int status = -1;
};

// Runs `args` with standard output and error on a terminal `width` columns wide (standard error
// elsewhere when `progressToo` is false). With `stopOnSeeing`, a Ctrl+C (SIGINT) goes to the
// program once the terminal has shown that text.
TerminalRun runOnTerminal(const std::vector<std::string>& args, int width, const std::string& term, bool progressToo,
                          const std::string& stopOnSeeing = "") {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = static_cast<unsigned short>(width);
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slaveName = ptsname(master);
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const pid_t pid = ts::spawn(args, {"TERM=" + term}, slave, progressToo ? slaveName : "/dev/null");
  close(slave);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool stopped = stopOnSeeing.empty();
  while (pid > 0 && std::chrono::steady_clock::now() < until) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // every writer gone: the program ended
      run.transcript.append(buffer, static_cast<std::size_t>(n));
    }
    if (!stopped && run.transcript.find(stopOnSeeing) != std::string::npos) {
      kill(pid, SIGINT);
      stopped = true;
    }
  }
  if (pid > 0) run.status = ts::waitExit(pid, std::chrono::seconds(10));
  close(master);
  return run;
}

// The screen a terminal `width` columns wide shows after `text`: printable characters (UTF-8, one
// column each) wrap at the right edge; CR, LF, erase to the end of the line (ESC [ K), cursor up
// (ESC [ A) and right (ESC [ n C). Empty rows at the end are left out.
std::vector<std::u32string> screenAfter(const std::string& text, int width) {
  std::vector<std::u32string> rows(1);
  std::size_t row = 0;
  int col = 0;
  auto at = [&](std::size_t r) -> std::u32string& {
    if (rows.size() <= r) rows.resize(r + 1);
    return rows[r];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      col = 0;
      ++i;
    } else if (c == '\n') {
      ++row;
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      int n = 0;
      bool number = false;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
        n = n * 10 + (text[j++] - '0');
        number = true;
      }
      if (j >= text.size()) break;
      const char op = text[j];
      if (!number) n = op == 'K' ? 0 : 1;
      if (op == 'K' && at(row).size() > static_cast<std::size_t>(col)) at(row).resize(static_cast<std::size_t>(col));
      if (op == 'A') row = row >= static_cast<std::size_t>(n) ? row - n : 0;
      if (op == 'C') col = std::min(width - 1, col + n);
      i = j + 1;
    } else if (c < 0x20) {
      ++i;
    } else {
      char32_t cp = c;
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (extra) cp = c & (0x3F >> extra);
      for (++i; extra > 0 && i < text.size(); --extra, ++i) cp = (cp << 6) | (text[i] & 0x3F);
      if (col == width) {
        ++row;
        col = 0;
      }
      std::u32string& line = at(row);
      if (line.size() <= static_cast<std::size_t>(col)) line.resize(static_cast<std::size_t>(col) + 1, U' ');
      line[static_cast<std::size_t>(col++)] = cp;
    }
  }
  for (auto& line : rows)
    while (!line.empty() && line.back() == U' ') line.pop_back();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string printable(const std::vector<std::u32string>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (char32_t c : row) out += c < 0x80 ? static_cast<char>(c) : '#';
    out += "|\n";
  }
  return out;
}

TEST(ShowTerminal, TheProgressLineFitsTheWidthAndIsGoneAtTheEndHoweverTheShowEnds) {
  const std::vector<std::string> fastlane = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "fastlane"};
  const std::vector<std::string> whole = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir};
  const struct {
    const char* what;
    const std::vector<std::string>& args;
    int width;
    const char* term;
    bool stop;  // a Ctrl+C once the line is shown (its percent)
    int status;
  } cases[] = {
      {"to its end", fastlane, 80, "xterm", false, 75},
      {"to its end, 30 columns", fastlane, 30, "xterm", false, 75},
      {"to its end, 16 columns", fastlane, 16, "xterm", false, 75},
      {"stopped", whole, 80, "xterm", true, 85},
      {"stopped, 24 columns", whole, 24, "xterm", true, 85},
      {"to its end, dumb terminal", fastlane, 80, "dumb", false, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalRun alone = runOnTerminal(c.args, c.width, c.term, false, c.stop ? "MIXER sound kit -> oo" : "");
    const TerminalRun both = runOnTerminal(c.args, c.width, c.term, true, c.stop ? "%" : "");
    EXPECT_EQ(alone.status, c.status);
    EXPECT_EQ(both.status, c.status);
    ASSERT_NE(both.transcript.find('%'), std::string::npos) << "no progress line: " << both.transcript;
    auto screen = screenAfter(both.transcript, c.width);
    auto expected = screenAfter(alone.transcript, c.width);
    if (std::string(c.term) == "dumb") {
      EXPECT_EQ(both.transcript.find('\033'), std::string::npos) << "an escape sequence on a dumb terminal";
      // It cannot go back up: the line it took stays, empty.
      std::erase_if(screen, [](const std::u32string& row) { return row.empty(); });
      std::erase_if(expected, [](const std::u32string& row) { return row.empty(); });
    }
    EXPECT_EQ(printable(screen), printable(expected)) << both.transcript;
  }
}

}  // namespace
