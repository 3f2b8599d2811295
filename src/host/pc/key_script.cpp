/*
 * Turns text of TIME:KEY entries into key presses sorted by time and feeds them to the keyboard
 * buffer as the clock passes them. parseKeyScript works on its arguments alone; useKeyScript
 * stores its result in `script` and rewinds `typed`, and typeScriptedKeys moves `typed` forward.
 * Each key is therefore pushed once per installed script, even if `now` later goes back.
 */
#include "host/pc/key_script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/pc/bios_keys.h"
#include "host/pc/pc_keys.h"

namespace host {
namespace {

std::vector<TimedKey> script;  // in time order
std::size_t typed = 0;         // how many of them are in the buffer already

// The character of the key on a US layout, unshifted; 0 for a key without one.
int usCharacter(const std::string& code) {
  // "KeyA" gives 'a'; the length check keeps out longer names that merely begin with Key.
  if (code.size() == 4 && code.rfind("Key", 0) == 0) return std::tolower(static_cast<unsigned char>(code[3]));
  if (code.size() == 6 && code.rfind("Digit", 0) == 0) return code[5];
  static const struct {
    const char* code;
    char character;
  } kSymbols[] = {{"Space", ' '},      {"Minus", '-'},     {"Equal", '='},     {"BracketLeft", '['},
                  {"BracketRight", ']'}, {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},
                  {"Backquote", '`'},  {"Comma", ','},     {"Period", '.'},    {"Slash", '/'}};
  for (const auto& symbol : kSymbols)
    if (code == symbol.code) return symbol.character;
  return 0;
}

bool pressFor(const std::string& code, KeyPress* press) {
  for (std::size_t i = 0; i < kPcKeyCount; ++i) {
    if (code != kPcKeys[i].code) continue;
    PcKey key;
    key.scan = kPcKeys[i].scan;
    key.keypad = kPcKeys[i].keypad;
    key.numLock = true;  // the keypad's digits, as the PC starts up
    key.character = usCharacter(code);
    *press = biosKeyPress(key);
    return true;
  }
  return false;
}

bool parseTime(const std::string& text, Nanos* at) {
  // strtod would skip leading blanks, and for an empty text would leave `end` on the terminator,
  // which would then read as time 0.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // NaN needs the isfinite test, as both range comparisons are false for it.
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) return false;
  *at = static_cast<Nanos>(std::llround(seconds * kSecond));
  return true;
}

}  // namespace

bool parseKeyScript(const std::string& text, std::vector<TimedKey>* keys, std::string* error) {
  std::vector<TimedKey> parsed;
  std::istringstream entries(text);
  for (std::string entry; !text.empty() && std::getline(entries, entry, ',');) {
    const std::size_t colon = entry.find(':');
    TimedKey key;
    if (colon == std::string::npos || !parseTime(entry.substr(0, colon), &key.at) ||
        !pressFor(entry.substr(colon + 1), &key.press)) {
      if (error)
        *error = "DEMO_KEYS: \"" + entry + "\" is not TIME:KEY (seconds of show time and a key's name, e.g. 1.5:Space)";
      return false;
    }
    parsed.push_back(key);
  }
  // getline yields no entry after a final comma: "1:KeyA," gives just one, so the loop alone would
  // accept it.
  if (!text.empty() && text.back() == ',') {
    if (error) *error = "DEMO_KEYS: an empty entry at the end";
    return false;
  }
  // Stable, so "2:KeyB,1:KeyA,1:KeyC" is typed A, C, B.
  std::stable_sort(parsed.begin(), parsed.end(), [](const TimedKey& a, const TimedKey& b) { return a.at < b.at; });
  *keys = std::move(parsed);
  return true;
}

bool useKeyScript(const char* text, std::string* error) {
  std::vector<TimedKey> keys;
  if (!parseKeyScript(text ? text : "", &keys, error)) return false;
  script = std::move(keys);
  typed = 0;
  return true;
}

void typeScriptedKeys(Nanos now) {
  // A key that finds the buffer full is dropped, since `typed` moves on whatever the push returns.
  for (; typed < script.size() && script[typed].at <= now; ++typed) keyBufferPush(script[typed].press);
}

}  // namespace host
