/*
 * Turns each call to the kit's C API into a short text, with any logged arguments in brackets, and
 * passes it to one helper that logs it and decides whether it succeeds. The true or false that
 * comes back becomes the 1 or 0, handle or null that the caller sees. State is global and outlives
 * a test, so reset has to run between tests.
 */
#include "music/fake_kit.h"

#include <cstdio>

namespace fake_kit {

std::string calls;
std::string failing;
bool echo = false;
MixTimerCallback timer = nullptr;
void* timerUser = nullptr;
MixSyncCallback syncCallback = nullptr;
void* syncUser = nullptr;

namespace {

// Only its address matters: it gives a non-null handle that can be compared but has no module
// behind it.
char moduleToken;

// Logs the call; false when it is the one cued to fail.
bool call(const std::string& name) {
  calls += name + " ";
  if (echo) std::fprintf(stderr, "[%s]", name.c_str());  // stderr is unbuffered: in order with the console
  // The cue is matched without arguments and in full: "sync(3)" becomes "sync", so cueing "sync"
  // leaves "unsync(3)" succeeding. An empty cue matches no name.
  const std::string bare = name.substr(0, name.find('('));
  return bare != failing;
}

}  // namespace

MixModule* module() { return reinterpret_cast<MixModule*>(&moduleToken); }

void reset() {
  calls.clear();
  failing.clear();
  echo = false;
  timer = nullptr;
  timerUser = nullptr;
  syncCallback = nullptr;
  syncUser = nullptr;
}

}  // namespace fake_kit

using fake_kit::call;

extern "C" {

int mixStartup() { return call("startup"); }
int mixDetect() { return call("detect"); }
int mixConfigMenu() { return call("menu"); }
int mixInit() { return call("init"); }

int mixSetTimerCallbacks(std::uint32_t rateMilliHertz, int displaySync, MixTimerCallback first,
                         MixTimerCallback second, MixTimerCallback third, void* user) {
  fake_kit::timer = first;
  fake_kit::timerUser = user;
  // ",more" appears if a second or third callback is passed, so an expected "timer(64000,0)" also
  // proves there was none.
  return call("timer(" + std::to_string(rateMilliHertz) + "," + std::to_string(displaySync) +
              (second || third ? ",more" : "") + ")");
}

MixModule* mixLoadModule(const char* fileName) {
  return call("load(" + std::string(fileName) + ")") ? fake_kit::module() : nullptr;
}

int mixPlayModule(MixModule* module, int loop) {
  const bool ok = call("play(" + std::string(module == fake_kit::module() ? "module" : "other") + "," +
                       std::to_string(loop) + ")");
  return ok ? fake_kit::kPlayHandle : 0;
}

int mixSetSyncCallback(int playHandle, MixSyncCallback callback, void* user) {
  const std::string handle = std::to_string(playHandle);
  // Unsetting returns early, so the last stored callback and user pointer stay until reset.
  if (!callback) return call("unsync(" + handle + ")");
  fake_kit::syncCallback = callback;
  fake_kit::syncUser = user;
  return call("sync(" + handle + ")");
}

int mixSetAmplification(std::uint32_t percent) { return call("amp(" + std::to_string(percent) + ")"); }
int mixSetSongPosition(int playHandle, int orderPosition) {
  return call("position(" + std::to_string(playHandle) + "," + std::to_string(orderPosition) + ")");
}
int mixStopModule(int playHandle) { return call("stop(" + std::to_string(playHandle) + ")"); }
int mixFreeModule(MixModule* module) {
  return call(std::string("free(") + (module == fake_kit::module() ? "module" : "other") + ")");
}
// The stored timer callback is kept here too.
int mixRemoveTimerCallbacks() { return call("untimer"); }
int mixClose() { return call("close"); }

}  // extern "C"
