// pcxview: shows PCX pictures the way the show's loader reads them.
//   pcxview FILE.pcx...                       each picture in a window, in its own palette; any key
//                                             shows the next one, Esc, Ctrl+Q or closing the window ends
//   pcxview --png OUT.png FILE.pcx [--size WxH]   writes the decoded picture as a PNG and exits
// Without --size the picture's size comes from the header's window fields (320x200 when they
// make no sense). A file the loader cannot read prints its result code and meaning; exit status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "host/clock.h"
#include "host/pc/input_file.h"
#include "host/pc/machine.h"
#include "host/capture/output_file.h"
#include "host/capture/png.h"
#include "host/platform.h"
#include "host/os/arguments.h"
#include "host/standard_descriptors.h"

namespace {

constexpr int kMaxSide = 4096;

struct Picture {
  int width = 320;
  int height = 200;
  std::vector<std::uint8_t> pixels;
  std::uint8_t palette[kPaletteBytes] = {};
};

const cli::About kAbout = {
    "pcxview",
    "pcxview FILE.pcx...\npcxview --png OUT.png FILE.pcx [--size WxH]",
    "Shows PCX pictures as the show's loader reads them, each in its own palette: any key shows\n"
    "the next one; Esc, Ctrl+Q or closing the window ends. With --png, writes the picture as a PNG.",
    {{0, "every picture was shown or written, or --help or --version"},
     {1, "a picture could not be read or written, or no display"},
     {2, "a command line it cannot take, or an output that is the input"}},
    ""};

bool parseSize(const std::string& text, int& w, int& h) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const auto pw = cli::parseInteger(std::string_view(text).substr(0, x), 1, kMaxSide);
  const auto ph = cli::parseInteger(std::string_view(text).substr(x + 1), 1, kMaxSide);
  if (!pw || !ph) return false;
  w = int(*pw);
  h = int(*ph);
  return true;
}

// The picture's size as its header states it (Xmax - Xmin + 1 by Ymax - Ymin + 1).
void sizeFromHeader(const std::string& path, int& w, int& h) {
  int err = 0;
  const int fd = host::openRegularFile(path, err);  // the loader says what is wrong with the file
  if (fd < 0) return;
  std::uint8_t header[12] = {};
  const bool got = read(fd, header, sizeof header) == ssize_t(sizeof header);
  close(fd);
  if (!got) return;
  auto word = [&](int at) { return header[at] | (header[at + 1] << 8); };
  const int hw = word(8) - word(4) + 1;
  const int hh = word(10) - word(6) + 1;
  if (hw > 0 && hh > 0 && hw <= kMaxSide && hh <= kMaxSide) {
    w = hw;
    h = hh;
  }
}

// The show's loader, reading the file by the name given (a backslash there is part of a name).
int loadFromPath(const std::string& path, Picture& pic) {
  pic.pixels.assign(static_cast<std::size_t>(pic.width) * pic.height, 0);
  return loadPcxFile(path, pic.pixels.data(), pic.palette, pic.width, pic.height);
}

bool report(const std::string& path, int rc) {
  if (rc == 0) return true;
  std::fprintf(stderr, "pcxview: %s: loader result %d (%s)\n", path.c_str(), rc, describePcxResult(rc));
  int err = 0;
  std::string why;
  const int fd = host::openRegularFile(path, err, &why);
  if (fd >= 0) close(fd);
  else std::fprintf(stderr, "pcxview: %s\n", why.c_str());
  return false;
}

int writePng(const std::string& out, const std::string& file, const int* size) {
  Picture pic;
  if (size) {
    pic.width = size[0];
    pic.height = size[1];
  } else {
    sizeFromHeader(file, pic.width, pic.height);
  }
  if (!report(file, loadFromPath(file, pic))) return 1;
  std::vector<std::uint8_t> rgb(pic.pixels.size() * 3);
  for (std::size_t i = 0; i < pic.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = host::dacTo8Bit(pic.palette[pic.pixels[i] * 3 + c]);
  std::string error;
  if (!host::writePngRgb(out, rgb.data(), pic.width, pic.height, &error)) {
    std::fprintf(stderr, "pcxview: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

[[noreturn]] void quit() {
  host::shutdownDisplay();
  std::exit(0);
}

// Puts the picture into the 320x200 screen, centred (cropped when it is larger).
void showOnScreen(const Picture& pic) {
  std::uint8_t* screen = host::displayMemory();
  std::memset(screen, 0, host::kDisplayBytes);
  const int dx = (host::kDisplayWidth - pic.width) / 2;
  const int dy = (host::kDisplayHeight - pic.height) / 2;
  for (int y = 0; y < host::kDisplayHeight; ++y) {
    const int sy = y - dy;
    if (sy < 0 || sy >= pic.height) continue;
    for (int x = 0; x < host::kDisplayWidth; ++x) {
      const int sx = x - dx;
      if (sx >= 0 && sx < pic.width) screen[y * host::kDisplayWidth + x] = pic.pixels[sy * pic.width + sx];
    }
  }
  setPalette(pic.palette);
}

int view(const std::vector<std::string>& files) {
  const host::Platform& platform = host::thisPlatform();
  host::setPresenter(&platform.presenter());
  if (!host::windowSystemAvailable()) {
    std::fputs("pcxview: no display available (try --png)\n", stderr);
    return 1;
  }
  host::installClock(host::makeRealClock());
  host::DisplayOptions options;
  options.presenter = host::PresenterKind::Window;
  host::configureDisplay(options);
  host::setStopHandler(quit);
  platform.takeStopEvents();
  platform.keepStopEventsFromLibrary();
  setVideoMode(0x13);
  int status = 0;
  for (const auto& file : files) {
    Picture pic;
    sizeFromHeader(file, pic.width, pic.height);
    if (!report(file, loadFromPath(file, pic))) {
      status = 1;
      continue;
    }
    host::setWindowTitle("pcxview: " + file);
    showOnScreen(pic);
    flushKeyboard();
    while (!keyWaiting()) host::waitForRefresh();
    pollKey();
  }
  setVideoMode(3);
  host::shutdownDisplay();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  host::os::useUtf8Arguments(&argc, &argv);
  host::openClosedStandardDescriptors();
  std::string png;
  int size[2] = {0, 0};
  cli::Parser parser(kAbout);
  parser.text("--png", "OUT.png", png, "write the one picture named as a PNG and exit", "a file name");
  parser.custom("--size", "WxH", "the picture's size (default: from the file's header)",
                "WxH, each 1.." + std::to_string(kMaxSide),
                [&size](const std::string& v) { return parseSize(v, size[0], size[1]); });
  cli::Parsed parsed = parser.parse(argc, argv);
  const std::vector<std::string> files(parsed.words.begin(), parsed.words.end());
  if (parsed.ok() && !parsed.help && !parsed.version) {
    if (!png.empty() && files.size() != 1) parsed.error = "--png converts one picture, not " + std::to_string(files.size());
    else if (png.empty() && size[0]) parsed.error = "--size goes with --png";
    else if (files.empty()) parsed.error = "no picture named";
  }
  if (const auto status = parser.handleStandard(parsed)) return *status;
  if (!png.empty() && host::sameFile(png, files[0])) {
    parser.complain(png + " is the input " + files[0] + ": not written over");
    return 2;
  }
  if (!png.empty()) return writePng(png, files[0], size[0] ? size : nullptr);
  return view(files);
}
