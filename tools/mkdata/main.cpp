// mkdata DIR: writes the show's default data set, thirteen pictures and the music, into DIR/data/,
// and with --icons the show's icon in its sizes. The output is the same, byte for byte, on every run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/options.h"
#include "dataset/dataset.h"
#include "dataset/icon.h"
#include "host/capture/png.h"
#include "host/os/arguments.h"
#include "host/standard_descriptors.h"

namespace {

// DIR/NxN/apps/afterglow.png for each size, as the desktop's hicolor theme lays its icons out.
bool writeIcons(const std::filesystem::path& dir) {
  for (const int size : mk::kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = dir / name / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string error = ec.message();
    if (ec || !host::writePngRgb((folder / "afterglow.png").string(), mk::makeIconRgb(size).data(), size, size, &error)) {
      std::fprintf(stderr, "mkdata: %s: %s\n", (folder / "afterglow.png").string().c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  host::os::useUtf8Arguments(&argc, &argv);
  host::openClosedStandardDescriptors();
  std::string icons;
  cli::Parser parser({"mkdata",
                      "mkdata DIR [--icons ICONDIR]",
                      "Writes the show's default data set, thirteen PCX pictures and the music (zemba.xm),\n"
                      "into DIR/data/, the same bytes on every run.",
                      {{0, "the data set was written, or --help or --version"},
                       {1, "a file could not be written"},
                       {2, "a command line it cannot take"}},
                      ""});
  parser.text("--icons", "ICONDIR", icons, "also write the show's icon as ICONDIR/NxN/apps/afterglow.png in each size",
              "a folder");
  cli::Parsed parsed = parser.parse(argc, argv);
  if (parsed.ok() && !parsed.help && !parsed.version && parsed.words.size() != 1)
    parsed.error = parsed.words.empty() ? "no folder named" : "one folder, not " + std::to_string(parsed.words.size());
  if (const auto status = parser.handleStandard(parsed)) return *status;
  const bool data = mk::writeDataSet(std::filesystem::path(parsed.words[0]) / "data");
  return data && (icons.empty() || writeIcons(icons)) ? 0 : 1;
}
