#pragma once
// The data set as the tests see it: mkdata run once per test process into a fresh directory, and
// small readers for its files.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace mkdata_test {

inline const std::string kBuildDir = DEMO_BUILD_DIR;

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Debian packages' programs are called by their full path in /usr/bin.
inline bool haveProgram(const std::string& name) { return std::filesystem::exists("/usr/bin/" + name); }

// DIR of `mkdata DIR`, generated on first use; empty when mkdata failed.
inline const std::string& generatedDir() {
  // A folder of this test process, removed when the process ends.
  static const testing_support::TempDir scratch("mkdata");
  static const std::string dir = [] {
    const auto r = testing_support::runProgram({kBuildDir + "/mkdata", scratch.str()});
    return r.status == 0 ? scratch.str() : std::string();
  }();
  return dir;
}

inline std::string dataFile(const std::string& name) { return generatedDir() + "/data/" + name; }

}  // namespace mkdata_test
