// A stand-in for ffmpeg, built for Linux and for Windows from this one source, that does each
// step the recorder asks of ffmpeg in a plain form of its own, so that a recording made through
// it on each system can be compared byte for byte:
//   the encoder (raw frames on pipe:0 into a file): a line for each frame with its digest;
//   a chunk encoder (raw frames on pipe:0, "-f h264 pipe:1"): a stream of access units, each a
//     delimiter, a key frame's header every keyint frames, and the frame's digest in hex;
//   the joiner (IVF on pipe:0, sound on pipe:3 beside it): each frame's size and digest, and
//     the sound's length and digest;
//   the final step ("-c:v copy"): the first line of its picture input, its options (paths left
//     out) and the digest of each file it was given;
//   the read-back ("-progress pipe:2"): the length the file's first line states, as ffmpeg says it.
// Every file it writes begins with "frames N fps F". With DEMO_STAND_IN_MARK an encoder makes
// that file once it has taken ten frames (the check before the show sends three). It exits 1 on
// a step it does not know, naming it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
std::vector<std::string> args;

#ifdef _WIN32
std::wstring wide(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  w.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()))));
  if (!w.empty()) w.pop_back();
  return w;
}
std::FILE* openFile(const std::string& path, const char* mode) { return _wfopen(wide(path).c_str(), wide(mode).c_str()); }
long readDescriptor(int fd, std::uint8_t* to, std::size_t size) { return _read(fd, to, static_cast<unsigned>(size)); }
void binary(int fd) { _setmode(fd, _O_BINARY); }
#else
void binary(int) {}
std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
long readDescriptor(int fd, std::uint8_t* to, std::size_t size) { return static_cast<long>(read(fd, to, size)); }
#endif

std::uint64_t digest(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

bool has(const std::string& word) {
  for (const auto& a : args)
    if (a == word) return true;
  return false;
}

// The value after `option`, or empty.
std::string after(const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

std::string pathOf(const std::string& arg) { return arg.rfind("file:", 0) == 0 ? arg.substr(5) : arg; }

// Exactly `size` bytes from the descriptor, or fewer at its end.
std::size_t readFull(int fd, std::uint8_t* to, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const long n = readDescriptor(fd, to + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Bytes readAll(int fd) {
  Bytes all;
  std::uint8_t buffer[65536];
  for (long n; (n = readDescriptor(fd, buffer, sizeof buffer)) > 0;) all.insert(all.end(), buffer, buffer + n);
  return all;
}

bool readFile(const std::string& path, Bytes* into) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return false;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) into->insert(into->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

int writeFile(const std::string& path, const std::string& text) {
  std::FILE* f = openFile(path, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "stand-in: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

// Raw 4:2:0 frames of "-s WxH" from standard input, each handed to `take`.
template <class Take>
long eachFrame(Take take) {
  int width = 0, height = 0;
  std::sscanf(after("-s").c_str(), "%dx%d", &width, &height);
  const char* mark = std::getenv("DEMO_STAND_IN_MARK");
  Bytes frame(static_cast<std::size_t>(width) * height * 3 / 2);
  long frames = 0;
  while (!frame.empty() && readFull(0, frame.data(), frame.size()) == frame.size()) {
    take(frames, frame);
    if (++frames == 10 && mark) writeFile(mark, "");
  }
  return frames;
}

int encode() {
  std::string lines;
  const long frames = eachFrame([&](long, const Bytes& f) { lines += hex(digest(f.data(), f.size())) + "\n"; });
  return writeFile(pathOf(args.back()), "frames " + std::to_string(frames) + " fps " + after("-r") + "\n" + lines);
}

int encodeChunks() {
  const std::string params = after("-x264-params");
  const long keyint = std::max(1L, std::atol(params.c_str() + (params.rfind("keyint=", 0) == 0 ? 7 : 0)));
  eachFrame([&](long n, const Bytes& f) {
    std::string unit("\0\0\0\1\x09\x10", 6);
    if (n % keyint == 0) unit += std::string("\0\0\0\1\x67K", 6);
    unit += std::string("\0\0\0\1\x65", 5) + hex(digest(f.data(), f.size()));
    std::fwrite(unit.data(), 1, unit.size(), stdout);
  });
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int join() {
  Bytes sound;
  std::thread soundReader;
  if (has("pipe:3")) {
    binary(3);
    soundReader = std::thread([&] { sound = readAll(3); });
  }
  const Bytes ivf = readAll(0);
  if (soundReader.joinable()) soundReader.join();
  auto le = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + i < ivf.size() ? ivf[at + i] : 0);
    return v;
  };
  std::string lines;
  long frames = 0;
  for (std::size_t at = 32; at + 12 <= ivf.size(); ++frames) {
    const std::size_t size = le(at, 4);
    if (at + 12 + size > ivf.size()) break;
    lines += std::to_string(size) + " " + hex(digest(ivf.data() + at + 12, size)) + "\n";
    at += 12 + size;
  }
  if (has("pipe:3")) lines += "sound " + std::to_string(sound.size()) + " " + hex(digest(sound.data(), sound.size())) + "\n";
  return writeFile(pathOf(args.back()),
                   "frames " + std::to_string(frames) + " fps " + std::to_string(le(16, 4)) + "\njoined\n" + lines);
}

std::string firstLine(const Bytes& file) {
  const std::string text(file.begin(), file.end());
  return text.substr(0, text.find('\n'));
}

int mux() {
  Bytes picture;
  if (!readFile(pathOf(after("-i")), &picture)) return 1;
  std::string text = firstLine(picture) + "\nmuxed";
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i].rfind("file:", 0) != 0) text += " " + args[i];
  text += "\n";
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    Bytes file;
    if (args[i].rfind("file:", 0) != 0) continue;
    if (!readFile(pathOf(args[i]), &file)) return 1;
    text += std::to_string(file.size()) + " " + hex(digest(file.data(), file.size())) + "\n";
  }
  return writeFile(pathOf(args.back()), text);
}

int readBack() {
  Bytes file;
  long frames = 0;
  double fps = 0;
  if (!readFile(pathOf(after("-i")), &file) || std::sscanf(firstLine(file).c_str(), "frames %ld fps %lf", &frames, &fps) != 2 ||
      fps <= 0) {
    std::fprintf(stderr, "stand-in: cannot read %s\n", after("-i").c_str());
    return 1;
  }
  std::fprintf(stderr, "frame=%ld\nout_time_us=%lld\nprogress=end\n", frames,
               static_cast<long long>(static_cast<double>(frames) / fps * 1e6));
  return 0;
}

int step() {
  if (has("-progress")) return readBack();
  if (has("-f") && after("-f") == "rawvideo") return has("pipe:1") ? encodeChunks() : encode();
  if (after("-f") == "ivf") return join();
  if (has("-c:v") && after("-c:v") == "copy") return mux();
  std::fprintf(stderr, "stand-in: a step it does not know:");
  for (std::size_t i = 1; i < args.size(); ++i) std::fprintf(stderr, " %s", args[i].c_str());
  std::fprintf(stderr, "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The arguments as Windows has them (UTF-16, quoted as the program that started it quoted them),
  // and the pipes' bytes as they are.
  (void)argv;
  int count = 0;
  wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wideArgs[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wideArgs[i], -1, a.data(), n, nullptr, nullptr);
    a.pop_back();
    args.push_back(a);
  }
  LocalFree(wideArgs);
  for (int fd = 0; fd < 3; ++fd) binary(fd);
  // A child in a console process group of its own takes no Ctrl+C, as Windows has it.
  SetConsoleCtrlHandler(nullptr, TRUE);
#else
  args.assign(argv, argv + argc);
#endif
  (void)argc;
  return args.size() < 2 ? 1 : step();
}
