#include "core/startup.h"

#include <cstdlib>
#include <new>

#include "base/fatal.h"
#include "base/tables.h"
#include "core/timeline.h"
#include "host/pc/console.h"
#include "music/music.h"

namespace {

// Kept aside so that the way out, which prints and shuts the sound down, still finds memory.
void* outOfMemoryReserve = nullptr;

// What new does when the heap is exhausted, the music loader's allocations included.
[[noreturn]] void outOfMemory() {
  std::free(outOfMemoryReserve);
  outOfMemoryReserve = nullptr;
  std::set_new_handler(nullptr);  // a second failure on the way out is not retried for ever
  killProcess("Out of memory");
}

}  // namespace

void initSystem() {
  // From here on every fatal error, in any layer, ends the show through killProcess.
  setFatalExit(killProcess);
  if (!outOfMemoryReserve) outOfMemoryReserve = std::malloc(256 << 10);
  std::set_new_handler(outOfMemory);
  // The console is unbuffered from its first byte on (host::consoleWrite writes straight through).
  host::consoleStream() << "\xFE Initializing VGA graphics -> ";
  buildTables();
  host::consolePrintf("o");
  for (int slot = 0; slot < 20; ++slot) {
    allocScreenBuffer(slot);
    host::consolePrintf("O");
  }
  startSound();
}

void killProcess(const char* message) {
  host::consolePrintf("\n\rDeallocating memory...");
  freeAllScreenBuffers();
  host::consolePrintf("Success");
  host::consolePrintf("\n\rClosing MIXER...");
  shutdownSound(666);
  host::consolePrintf("Success");
  const auto status = static_cast<unsigned char>(message[0]);
  const auto number = static_cast<unsigned char>(message[1]);
  host::consolePrintf("\n\n\rProcess killed #%d [%s]\n\r", number, message);
  std::exit(status);
}

void showMain(int argc, char** argv) {
  initSystem();
  runTimeline(argc, argv);
}
