#pragma once
// One command-line grammar for every program of the project, as Debian and GNU users expect:
// `--opt=value` and `--opt value`, `-h`/`--help` to standard output with the exit statuses,
// `--version`, `--` ending the options, and every refusal as "prog: ..." with status 2.
// A program declares each option in one line and gets the words that are not options back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The status of a refused command line, in every program.
constexpr int kUsageStatus = 2;

// What a program says of itself in its --help (and so in its man page).
struct About {
  std::string name;     // in messages, --version and the usage line
  std::string usage;    // one or more lines after "usage: ", each beginning with the name
  std::string summary;  // what the program does, a paragraph
  std::vector<std::pair<int, std::string>> statuses;  // each exit status and when it comes
  std::string notes;    // after the options (keys in the window, environment, ...)
};

// Strict numbers: the whole text a decimal number (no sign but a leading '-', no spaces, no
// hexadecimal), finite (NaN and infinity in any spelling are refused), within [min, max].
std::optional<long long> parseInteger(std::string_view text, long long min, long long max);
std::optional<double> parseNumber(std::string_view text, double min, double max);

// A value that is a choice among words, and how the choices read in a message: "a, b or c".
std::string listOfChoices(const std::vector<std::string>& words);

struct Parsed {
  std::vector<char*> words;       // the arguments that are not options, in order (argv's own)
  bool help = false;              // -h or --help was given
  bool version = false;           // --version was given
  std::string error;              // a refusal, one line; empty when the command line was taken
  bool ok() const { return error.empty(); }
};

class Parser {
 public:
  // Takes the value's text; false refuses it with "bad value for --x: 'v' (wanted)".
  using Taker = std::function<bool(const std::string& value)>;

  explicit Parser(About about);

  // Each declaration: the names ("--fps", or "-o, --output"), for those with a value its
  // placeholder ("N"), the help text (lines after a '\n' are indented under the first), and
  // for a refused value what the option takes (by default its range or its choices).
  void flag(const std::string& names, bool& target, const std::string& help);
  void text(const std::string& names, const std::string& meta, std::string& target, const std::string& help,
            const std::string& wanted = "not empty");
  template <class T>
  void integer(const std::string& names, const std::string& meta, T& target, long long min, long long max,
               const std::string& help, const std::string& wanted = "") {
    custom(names, meta, help, rangeWords(double(min), double(max), wanted), [&target, min, max](const std::string& v) {
      const auto n = parseInteger(v, min, max);
      if (n) target = *n;
      return n.has_value();
    });
    if (min < 0) options_.back().negativeNumbers = true;  // as number's: "--loop -1"
  }
  template <class T>
  void number(const std::string& names, const std::string& meta, T& target, double min, double max,
              const std::string& help, const std::string& wanted = "") {
    custom(names, meta, help, rangeWords(min, max, wanted), [&target, min, max](const std::string& v) {
      const auto n = parseNumber(v, min, max);
      if (n) target = *n;
      return n.has_value();
    });
    // A range below zero takes a negative number given apart: "--gain -14".
    if (min < 0) options_.back().negativeNumbers = true;
  }
  template <class T>
  void choice(const std::string& names, const std::string& meta, T& target,
              std::vector<std::pair<std::string, T>> choices, const std::string& help) {
    std::vector<std::string> words;
    for (const auto& c : choices) words.push_back(c.first);
    custom(names, meta, help, listOfChoices(words), [&target, choices](const std::string& v) {
      for (const auto& [word, value] : choices)
        if (word == v) return target = value, true;
      return false;
    });
  }
  void custom(const std::string& names, const std::string& meta, const std::string& help, const std::string& wanted,
              Taker take);

  // Reads argv (element 0 is the program) and writes nothing.
  Parsed parse(int argc, char** argv) const;
  // Parses, and for --help, --version or a refusal prints what a user is owed (the help or the
  // version on standard output; "prog: why", the usage and a hint on standard error) and gives the
  // status to end with at once: 0, or kUsageStatus.
  std::optional<int> handleStandard(const Parsed& parsed) const;

  std::string help() const;
  std::string usage() const;    // the usage lines alone
  std::string version() const;  // "name VERSION\n"
  const About& about() const { return about_; }
  // "prog: message\n" on standard error.
  void complain(const std::string& message) const;

 private:
  enum class Kind { Flag, Value, Help, Version };
  struct Option {
    Kind kind = Kind::Flag;
    std::vector<std::string> names;  // as written: "-o", "--output"
    std::string meta;                // the value's placeholder
    std::string help;
    std::string wanted;
    Taker take;                      // a value's taker
    bool* flag = nullptr;            // a flag's target
    bool negativeNumbers = false;    // a value given apart may be a number beginning with '-'
  };
  static std::string rangeWords(double min, double max, const std::string& wanted);
  const Option* find(const std::string& name) const;
  void add(Option option, const std::string& names);

  About about_;
  std::vector<Option> options_;
};

}  // namespace cli
