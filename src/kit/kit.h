#pragma once
// The sound kit's API (called MIXER on the console): C-style operations, nonzero or a handle for
// success and 0 for failure. Callbacks run from the kit's timer (a kit thread in real time, the
// caller's thread in virtual time), never two at once, and never while the kit holds a lock.
#include <cstdint>
#include <optional>
#include <string>

extern "C" {

typedef void (*MixTimerCallback)();
typedef void (*MixSyncCallback)(std::uint32_t value, std::uint32_t position, std::uint32_t row);
struct MixModule;

int mixStartup();                 // resets the kit's settings to its configured defaults
int mixDetect();                  // picks the first present device: SDL audio, then silence
int mixConfigMenu();              // text menu on the console when stdin is a terminal
int mixInit();                    // opens the device and starts the timer
int mixSetTimerCallbacks(std::uint32_t rateMilliHertz, int displaySync, MixTimerCallback first,
                         MixTimerCallback second, MixTimerCallback third);
MixModule* mixLoadModule(const char* fileName);  // DOS-style name, e.g. "data\\zemba.xm"
int mixPlayModule(MixModule* module, int loop);  // play handle 1..16, 0 on failure
int mixSetSyncCallback(int playHandle, MixSyncCallback callback);  // nullptr removes it
int mixSetAmplification(std::uint32_t percent);
int mixSetSongPosition(int playHandle, int orderPosition);
int mixStopModule(int playHandle);
int mixFreeModule(MixModule* module);
int mixRemoveTimerCallbacks();
int mixClose();

}  // extern "C"

namespace kit {

enum class DeviceChoice { Auto, Sdl, None };

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

// The spellings of the settings, for a program's options and the kit's environment variables.
// Parses "auto", "sdl" or "none"; nothing otherwise.
std::optional<DeviceChoice> parseDeviceChoice(const std::string& text);
// Parses a mixing rate within kMinRate..kMaxRate; nothing otherwise.
std::optional<int> parseRate(const std::string& text);

// The defaults that mixStartup resets the settings to. The program sets them from its options
// (--sound, --rate); otherwise the environment's MIXER_SOUND and MIXER_RATE, else auto / 44100.
struct KitDefaults {
  DeviceChoice device = DeviceChoice::Auto;
  int rate = 44100;
  bool stereo = true;
};
void setKitDefaults(const KitDefaults& defaults);
KitDefaults kitDefaults();

}  // namespace kit
