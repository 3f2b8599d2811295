/*
 * Turns a program's command line into values in the caller's variables, and the same option list
 * into its help text. Options are registered first, each with its names and either a flag to set
 * or a function that takes the value. parse then walks the arguments, looks each option up by name
 * and writes its result straight through to the caller, collecting plain words, help and version
 * requests and the first error in a Parsed. handleStandard comes after it and turns that result
 * into output and an exit status.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifndef DEMO_VERSION
#error "the build defines DEMO_VERSION, the project's version"
#endif

namespace cli {

namespace {

// Where the help texts of the options begin, unless every option's names are shorter.
constexpr std::size_t kHelpColumn = 26;

// Whole values print without an exponent, so 1000000 stays "1000000" where %g would give "1e+06".
// The 1e15 limit keeps the cast within long long.
std::string formatNumber(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "-h, --help" gives "-h" and "--help"; spaces around a name go, and empty pieces between commas
// are dropped.
std::vector<std::string> splitNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    std::string name = names.substr(start, comma - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) out.push_back(name);
    start = comma + 1;
  }
  return out;
}

// Each line of `text` but the first begins at `column`.
std::string indentFollowingLines(const std::string& text, std::size_t column) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

}  // namespace

// The whole text must be the number: from_chars stops at the x of "12x", so ptr falls short of
// end, and a number too big for long long comes back as an error code. Both limits are allowed
// values.
std::optional<long long> parseInteger(std::string_view text, long long min, long long max) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

namespace {

// A decimal number as written by hand: [-]digits[.digits][e[+|-]digits], a digit on one side of
// the point at least. strtod would also take spaces, a '+', hexadecimal, "nan" and "inf".
bool isDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
  // fail.
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

std::optional<double> parseNumber(std::string_view text, double min, double max) {
  if (!isDecimalNumber(text)) return std::nullopt;
  const std::string copy(text);  // strtod reads up to a terminating zero
  const double value = std::strtod(copy.c_str(), nullptr);
  // "1e999" is well formed but overflows to infinity, which is refused here whatever the limits
  // are.
  if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
  return value;
}

// Three words come out as "a, b or c", two as "a or b", one as itself.
std::string listOfChoices(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

// Both built-in options are registered before the caller's, so they head the help list and win a
// lookup if a name is registered twice. They have no target; parse reports them in its result.
Parser::Parser(About about) : about_(std::move(about)) {
  add({Kind::Help, {}, "", "show this help and exit", "", nullptr, nullptr}, "-h, --help");
  add({Kind::Version, {}, "", "show the version and exit", "", nullptr, nullptr}, "--version");
}

void Parser::add(Option option, const std::string& names) {
  option.names = splitNames(names);
  options_.push_back(std::move(option));
}

// Keeps the address of target, which must stay alive until parsing is done. parse only ever sets
// it to true, so the caller gives it its starting value.
void Parser::flag(const std::string& names, bool& target, const std::string& help) {
  add({Kind::Flag, {}, "", help, "", nullptr, &target}, names);
}

// An empty value is refused, so "--name=" ends in a bad value error and leaves target as it was.
void Parser::text(const std::string& names, const std::string& meta, std::string& target, const std::string& help,
                  const std::string& wanted) {
  custom(names, meta, help, wanted, [&target](const std::string& v) {
    if (v.empty()) return false;
    target = v;
    return true;
  });
}

// take receives the raw text and returns false to refuse it; parse then shows wanted in the error
// message.
void Parser::custom(const std::string& names, const std::string& meta, const std::string& help,
                    const std::string& wanted, Taker take) {
  add({Kind::Value, {}, meta, help, wanted, std::move(take), nullptr}, names);
}

std::string Parser::rangeWords(double min, double max, const std::string& wanted) {
  return wanted.empty() ? formatNumber(min) + ".." + formatNumber(max) : wanted;
}

// Matches whole names only. The pointer leads into options_, so registering another option may
// invalidate it.
const Parser::Option* Parser::find(const std::string& name) const {
  for (const auto& option : options_)
    for (const auto& n : option.names)
      if (n == name) return &option;
  return nullptr;
}

// Stops at the first error, but options before it have already written to their targets, so the
// caller must check the result before using them.
Parsed Parser::parse(int argc, char** argv) const {
  Parsed parsed;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is a word (standard input or output, for the programs that take it).
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.words.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value", or a short option's value joined to it ("-oFILE").
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg[1] == '-') {
      // Splits at the first '=', so "--out=a=b" gives the value "a=b".
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      // Only an option that takes a value is split this way. "-hx" stays whole and is reported as
      // unknown, so joined flags are not accepted.
      const Option* shortOption = find(arg.substr(0, 2));
      if (shortOption && shortOption->kind == Kind::Value) {
        name = arg.substr(0, 2);
        inlineValue = arg.substr(2);
      }
    }
    const Option* option = find(name);
    if (!option) {
      parsed.error = "unknown option " + name;
      return parsed;
    }
    if (option->kind != Kind::Value) {
      if (inlineValue) {
        parsed.error = "option " + name + " takes no value";
        return parsed;
      }
      if (option->kind == Kind::Help) parsed.help = true;
      if (option->kind == Kind::Version) parsed.version = true;
      if (option->flag) *option->flag = true;
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 >= argc) {
      parsed.error = "option " + name + " needs a value";
      return parsed;
    } else {
      // No value given apart begins with a dash but a negative number where the option takes
      // one: "--record --headless" lacks the file name.
      const std::string next = argv[i + 1];
      const bool negative = option->negativeNumbers && parseNumber(next, -1e308, 0).has_value();
      // The size test lets a lone "-" through as a value, in line with its use as a word above.
      if (next.size() > 1 && next[0] == '-' && !negative) {
        parsed.error = "option " + name + " needs a value, not " + next + " (" + name +
                       "=VALUE for one that begins with -)";
        return parsed;
      }
      // Steps over the value so that the loop doesn't read it again as an argument.
      value = argv[++i];
    }
    if (!option->take(value)) {
      parsed.error = "bad value for " + name + ": '" + value + "' (" + option->wanted + ")";
      return parsed;
    }
  }
  return parsed;
}

std::string Parser::usage() const {
  std::string out;
  std::size_t start = 0;
  while (start < about_.usage.size()) {
    std::size_t end = about_.usage.find('\n', start);
    if (end == std::string::npos) end = about_.usage.size();
    out += (start == 0 ? "usage: " : "       ") + about_.usage.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// The help column is the widest left part plus two spaces, counting only those that fit in
// kHelpColumn. "  -h, --help" has 12 characters, so the column is at least 14.
std::string Parser::help() const {
  std::string out = usage();
  if (!about_.summary.empty()) out += about_.summary + "\n";
  out += "\noptions:\n";
  std::vector<std::string> lefts;
  std::size_t column = 0;
  for (const auto& option : options_) {
    std::string left = "  ";
    for (std::size_t i = 0; i < option.names.size(); ++i) left += (i ? ", " : "") + option.names[i];
    if (option.kind == Kind::Value) left += " " + option.meta;
    if (left.size() + 2 <= kHelpColumn) column = std::max(column, left.size() + 2);
    lefts.push_back(left);
  }
  for (std::size_t i = 0; i < options_.size(); ++i) {
    out += lefts[i];
    // A left part too long for the column puts its help on the next line. Any other fits, so the
    // unsigned subtraction below can't wrap.
    if (lefts[i].size() + 2 > column) out += "\n" + std::string(column, ' ');
    else out.append(column - lefts[i].size(), ' ');
    out += indentFollowingLines(options_[i].help, column) + "\n";
  }
  if (!about_.notes.empty()) out += "\n" + about_.notes + "\n";
  out += "\nexit status:\n";
  for (const auto& [status, meaning] : about_.statuses) {
    std::string left = "  " + std::to_string(status);
    // Two spaces and the status share six characters, so a status may have at most four; a longer
    // one would wrap the unsigned subtraction.
    left.append(6 - left.size(), ' ');
    out += left + indentFollowingLines(meaning, 6) + "\n";
  }
  return out;
}

std::string Parser::version() const { return about_.name + " " DEMO_VERSION "\n"; }

void Parser::complain(const std::string& message) const {
  std::fprintf(stderr, "%s: %s\n", about_.name.c_str(), message.c_str());
}

// Returns the status to exit with, or nothing when the program should go on. An error comes first,
// so "--help --bogus" complains on stderr instead of printing the help; help in turn goes before
// version.
std::optional<int> Parser::handleStandard(const Parsed& parsed) const {
  if (!parsed.ok()) {
    complain(parsed.error);
    std::fprintf(stderr, "%sTry '%s --help' for more.\n", usage().c_str(), about_.name.c_str());
    return kUsageStatus;
  }
  if (parsed.help || parsed.version) {
    std::fputs((parsed.help ? help() : version()).c_str(), stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace cli
