#include "host/pc/console.h"

#include "host/os/descriptor_wait.h"
#include "host/pc/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <vector>

namespace host {
namespace {

// Code page 437, bytes 0x80..0xFF, as Unicode code points. Bytes below 0x80 are ASCII and pass
// through, control codes included, so "\n\r" reaches the terminal as it is.
constexpr std::uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool rawConsole = false;
std::string* capture = nullptr;
int column = 0;
void (*writeHook)() = nullptr;

// Each code page 437 byte is one character on the screen; control codes move the cursor.
void followColumn(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == '\n' || b == '\r') column = 0;
    else if (b == '\b') column = column > 0 ? column - 1 : 0;
    else if (b == '\t') column = (column / 8 + 1) * 8;
    else if (b >= 0x20 && b != 0x7F) ++column;
  }
}

void appendUtf8(std::string& out, std::uint16_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Waits until standard output takes more, which a signal cuts short. After a stop request only
// what it takes at once goes out: a pipe nobody reads (or a terminal held by Ctrl+S) must not
// keep the program from ending.
bool outputTakesMore() {
  while (true) {
    const os::Wait ready = os::waitForDescriptor(1, true, stopRequested() ? 0 : -1);
    if (ready == os::Wait::Ready) return true;
    if (ready == os::Wait::TimedOut || stopRequested()) return false;
    if (ready == os::Wait::Unsupported) return true;  // no wait for this output: the write says how it goes
  }
}

void writeOut(const char* data, std::size_t size) {
  if (capture) {
    capture->append(data, size);
    return;
  }
  while (size > 0) {
    if (!outputTakesMore()) return;
    // A pipe with room, as the wait reports it, takes that much at a time without waiting.
    const auto n = ::write(1, data, static_cast<unsigned>(std::min(size, os::pipeAtomicWrite())));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // a closed terminal: nothing more to show
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// No buffer of its own: every character handed to the stream goes straight to consoleWrite.
class ConsoleBuf : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    consoleWrite(&c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    consoleWrite(s, static_cast<std::size_t>(n));
    return n;
  }
};

}  // namespace

void setRawConsole(bool raw) { rawConsole = raw; }

void consoleWrite(const char* bytes, std::size_t length) {
  if (writeHook && !capture) writeHook();
  followColumn(bytes, length);
  if (rawConsole) {
    writeOut(bytes, length);
    return;
  }
  std::string text;
  text.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) text += static_cast<char>(b);
    else appendUtf8(text, kCp437High[b - 0x80]);
  }
  writeOut(text.data(), text.size());
}

int consolePrintf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    consoleWrite(small, static_cast<std::size_t>(n));
  } else {
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    consoleWrite(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return n;
}

std::ostream& consoleStream() {
  static ConsoleBuf buf;
  static std::ostream stream(&buf);
  return stream;
}

bool consoleReadLine(std::FILE* in, char* line, int size) {
  const int fd = fileno(in);
  if (fd < 0) return std::fgets(line, size, in) != nullptr;  // a stream in memory: nothing to wait for
  // Byte by byte from the descriptor, so no input waits unseen in a buffer while poll waits.
  int length = 0;
  while (length + 1 < size) {
    takeStopRequest();
    // A signal cuts the wait short; the timeout covers one that came just before it began.
    const os::Wait ready = os::waitForDescriptor(fd, false, 100);
    if (ready == os::Wait::Unsupported) break;
    if (ready != os::Wait::Ready) continue;
    char c = 0;
    const auto got = ::read(fd, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    line[length++] = c;
    if (c == '\n') break;
  }
  takeStopRequest();
  if (size > 0) line[length] = '\0';
  return length > 0;
}

void setConsoleCapture(std::string* target) { capture = target; }

int consoleColumn() { return column; }

void setConsoleWriteHook(void (*hook)()) { writeHook = hook; }

}  // namespace host
