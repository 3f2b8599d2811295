// mkdata DIR: writes the show's default data set, thirteen pictures and the music, into DIR/data/.
// The output is the same, byte for byte, on every run.
#include <cstdio>
#include <filesystem>

#include "dataset/dataset.h"
#include "host/standard_descriptors.h"

int main(int argc, char** argv) {
  host::openClosedStandardDescriptors();
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdata DIR   (writes DIR/data/*.pcx and DIR/data/zemba.xm)\n");
    return 2;
  }
  return mk::writeDataSet(std::filesystem::path(argv[1]) / "data") ? 0 : 1;
}
