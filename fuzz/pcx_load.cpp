// loadPcx, loadAndCount and pcxPictureSize through a real file named the DOS way, and through
// names that fail the way a data set can (no such file, no such folder, a folder), each result
// described as the tools report it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/tables.h"
#include "gfx/pcx.h"

namespace {

// A private folder with a data/ directory, as the show runs in. The fuzzer keeps its own working
// directory (its corpus paths are relative), so each run steps in and out again.
struct Scratch {
  int home = -1;
  int dir = -1;
  Scratch() {
    char path[] = "/tmp/fuzz-pcx-XXXXXX";
    if (!mkdtemp(path)) std::abort();
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || dir < 0 || mkdirat(dir, "data", 0700) != 0) std::abort();
    allocScreenBuffer(0);
    std::snprintf(name, sizeof name, "%s", path);
  }
  ~Scratch() {
    unlinkat(dir, "data/f.pcx", 0);
    unlinkat(dir, "data", AT_REMOVEDIR);
    rmdir(name);
  }
  char name[32] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  if (fchdir(scratch.dir) != 0) std::abort();
  if (FILE* f = std::fopen("data/f.pcx", "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<std::uint8_t> pixels(256 * 256);
    std::vector<std::uint8_t> palette(768);
    loadPcx("data\\f.pcx", pixels.data(), palette.data(), 256, 256);
    loadAndCount("data\\f.pcx", 0);
    pcxPictureSize("data\\f.pcx");
    for (const char* name : {"data\\none.pcx", "none\\f.pcx", "data", "data\\f.pcx\\x"}) {
      describePcxResult(loadPcx(name, pixels.data(), palette.data(), 256, 256));
      pcxPictureSize(name);
    }
  }
  if (fchdir(scratch.home) != 0) std::abort();
  return 0;
}
