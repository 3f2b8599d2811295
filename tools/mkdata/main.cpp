// mkdata DIR: writes the show's default data set, thirteen pictures and the music, into DIR/data/.
// The output is the same, byte for byte, on every run.
#include <filesystem>

#include "cli/options.h"
#include "dataset/dataset.h"
#include "host/standard_descriptors.h"

int main(int argc, char** argv) {
  host::openClosedStandardDescriptors();
  const cli::Parser parser({"mkdata",
                            "mkdata DIR",
                            "Writes the show's default data set, thirteen PCX pictures and the music (zemba.xm),\n"
                            "into DIR/data/, the same bytes on every run.",
                            {{0, "the data set was written, or --help or --version"},
                             {1, "a file could not be written"},
                             {2, "a command line it cannot take"}},
                            ""});
  cli::Parsed parsed = parser.parse(argc, argv);
  if (parsed.ok() && !parsed.help && !parsed.version && parsed.words.size() != 1)
    parsed.error = parsed.words.empty() ? "no folder named" : "one folder, not " + std::to_string(parsed.words.size());
  if (const auto status = parser.handleStandard(parsed)) return *status;
  return mk::writeDataSet(std::filesystem::path(parsed.words[0]) / "data") ? 0 : 1;
}
