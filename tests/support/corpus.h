// The real files the tests read (tests/corpus, or the folder CMake's DEMO_CORPUS_DIR names). The
// lists come from the corpus's MANIFEST, not from what happens to be in a folder, so a file that
// is missing fails the tests that use it by name instead of shrinking their list, being skipped or
// crashing a test that goes on with it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corpus {

inline std::filesystem::path dir() { return std::filesystem::path(DEMO_CORPUS_DIR); }

// Every file the manifest lists in one folder ("xm", "xm-quirks", "pcx"), as "folder/name".
inline std::vector<std::string> listed(const std::string& folder) {
  std::vector<std::string> files;
  std::ifstream manifest(dir() / "MANIFEST");
  for (std::string line; std::getline(manifest, line);)
    if (line.rfind(folder + "/", 0) == 0 && line.find('/', folder.size() + 1) == std::string::npos)
      files.push_back(line);
  return files;
}

// The file names alone, for test parameters ("heroes_heroes02.xm").
inline std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& f : listed(folder)) out.push_back(f.substr(folder.size() + 1));
  return out;
}

// The path of a corpus file ("xm/heroes_heroes02.xm"); a failure naming it when it is not there.
inline std::string file(const std::string& relative) {
  const std::filesystem::path path = dir() / relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    ADD_FAILURE() << "corpus file missing: " << path.string() << " (the corpus is tests/corpus; "
                  << "DEMO_CORPUS_DIR points elsewhere only when configured so)";
  return path.string();
}

inline bool present(const std::string& relative) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir() / relative, ec);
}

}  // namespace corpus
