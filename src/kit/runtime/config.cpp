/*
 * Settles which output device, mixing rate and channel mode the kit starts with, and lets a user
 * change them on a console menu. Defaults come from one of two bases, the settings stored by the
 * program or, while there are none, the environment; what the caller chose explicitly is then laid
 * over either. The text parsers return nothing for input they refuse, which is how a bad
 * environment value falls back with a message instead of stopping the start. The menu works only
 * on the settings object it is handed and does not touch the stored defaults.
 */
#include "kit/runtime/config.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "kit/host_seam.h"

namespace kit {
namespace {

// Guards programDefaults, which both setKitDefaults and kitDefaults reach.
std::mutex defaultsMutex;
std::optional<SoundSettings> programDefaults;  // set by the program; else the environment

}  // namespace

std::optional<DeviceChoice> parseDeviceChoice(const std::string& text) {
  if (text == "auto") return DeviceChoice::Auto;
  if (text == "sdl") return DeviceChoice::Sdl;
  if (text == "none") return DeviceChoice::None;
  return std::nullopt;
}

const char* deviceChoiceName(DeviceChoice choice) {
  switch (choice) {
    // Auto leaves the switch and shares the final return, so a value outside the enumerators also
    // reads as "auto".
    case DeviceChoice::Sdl: return "sdl";
    case DeviceChoice::None: return "none";
    case DeviceChoice::Auto: break;
  }
  return "auto";
}

std::optional<int> parseRate(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "44100Hz" stops before the end and is refused, as are a
  // leading space or plus sign, and a number too big for int sets ec.
  if (ec != std::errc() || ptr != end || value < kMinRate || value > kMaxRate) return std::nullopt;
  return value;
}

namespace {

// A value in the environment that is not taken is said on standard error, once for each.
void sayIgnored(const char* name, const char* value, const std::string& expected, const std::string& instead) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  // The key is name and value together, so a repeated bad value stays quiet while a different bad
  // value for the same variable is still reported.
  if (!said.insert(std::string(name) + "=" + value).second) return;
  std::fprintf(stderr, "MIXER: %s=%s is not %s; using %s\n", name, value, expected.c_str(), instead.c_str());
}

}  // namespace

SoundSettings defaultsFromEnvironment(const SoundChoices& given) {
  SoundSettings defaults;
  // An empty value counts as none.
  if (const char* sound = std::getenv("MIXER_SOUND"); sound && *sound) {
    // The message names the value that will really be in force: with a device given by the caller,
    // that one is printed, not the built-in default.
    if (auto choice = parseDeviceChoice(sound)) defaults.device = *choice;
    else sayIgnored("MIXER_SOUND", sound, "auto, sdl or none", deviceChoiceName(given.device.value_or(defaults.device)));
  }
  if (const char* rate = std::getenv("MIXER_RATE"); rate && *rate) {
    if (auto value = parseRate(rate)) defaults.rate = *value;
    else
      sayIgnored("MIXER_RATE", rate, "a rate of " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz",
                 std::to_string(given.rate.value_or(defaults.rate)));
  }
  // Applied last, so an explicit choice wins over a valid environment value too. The rate is not
  // range-checked here; Runtime::startup clamps it.
  if (given.device) defaults.device = *given.device;
  if (given.rate) defaults.rate = *given.rate;
  return defaults;
}

void setKitDefaults(const SoundSettings& defaults) {
  std::lock_guard lock(defaultsMutex);
  // Replaces the stored settings as a whole, and from then on the environment is no longer read by
  // kitDefaults. A runtime already started keeps its own copy.
  programDefaults = defaults;
}

// Takes no lock itself, because the overload locks the same non-recursive mutex.
SoundSettings kitDefaults() { return kitDefaults(SoundChoices{}); }

SoundSettings kitDefaults(const SoundChoices& given) {
  std::lock_guard lock(defaultsMutex);
  if (!programDefaults) return defaultsFromEnvironment(given);
  // Works on a copy, so the choices given apply to this call alone.
  SoundSettings defaults = *programDefaults;
  if (given.device) defaults.device = *given.device;
  if (given.rate) defaults.rate = *given.rate;
  return defaults;
}

namespace {

// One numbered question; returns the chosen index, or the current one on an empty or bad answer.
int ask(std::FILE* in, const char* title, const char* const* choices, int count, int current) {
  host::consolePrintf("\n\r%s\n\r", title);
  for (int i = 0; i < count; ++i) host::consolePrintf("  %d) %s%s\n\r", i + 1, choices[i], i == current ? " *" : "");
  host::consolePrintf("Choice [%d]: ", current + 1);
  char line[64];
  if (!host::consoleReadLine(in, line, sizeof line)) return current;
  const int picked = std::atoi(line);
  // Text without a leading number makes atoi return 0, which is out of range and keeps the current
  // choice. An answer of 2 returns index 1.
  return picked >= 1 && picked <= count ? picked - 1 : current;
}

}  // namespace

bool runConfigMenu(SoundSettings& settings, std::FILE* in) {
  static const char* const devices[] = {"SDL audio output", "No sound"};
  static const char* const modes[] = {"Mono", "Stereo"};
  // The usual rates, and the one in force when it is another, so that it can be kept.
  std::vector<int> rates = {22050, 44100, 48000};
  // With a rate of 32000 the list gets a fourth entry, and the prompt offers [4] as the current
  // choice.
  if (std::find(rates.begin(), rates.end(), settings.rate) == rates.end()) rates.push_back(settings.rate);
  std::vector<std::string> labels;
  for (int rate : rates) labels.push_back(std::to_string(rate) + " Hz");
  std::vector<const char*> qualities;
  // These pointers refer into labels, so they are taken only once labels has stopped growing.
  for (const std::string& label : labels) qualities.push_back(label.c_str());

  host::consolePrintf("\n\rMIXER sound kit setup\n\r");
  const SoundSettings before = settings;
  // Auto is shown as SDL output, so accepting the current answer turns Auto into Sdl and counts as
  // a change.
  const int device = ask(in, "Sound card:", devices, 2, settings.device == DeviceChoice::None ? 1 : 0);
  settings.device = device == 1 ? DeviceChoice::None : DeviceChoice::Sdl;
  const int quality = static_cast<int>(std::find(rates.begin(), rates.end(), settings.rate) - rates.begin());
  settings.rate = rates[static_cast<std::size_t>(
      ask(in, "Sound quality:", qualities.data(), static_cast<int>(qualities.size()), quality))];
  settings.stereo = ask(in, "Output mode:", modes, 2, settings.stereo ? 1 : 0) == 1;
  host::consolePrintf("\n\r");
  return settings.device != before.device || settings.rate != before.rate || settings.stereo != before.stereo;
}

}  // namespace kit
