// mkdata DIR: writes the show's default data set, thirteen pictures and the music, into DIR/data/.
// The output is the same, byte for byte, on every run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "pictures.h"
#include "song.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (host::writeOutputFile(path.string(), bytes.data(), bytes.size(), &error)) return true;
  std::fprintf(stderr, "mkdata: %s\n", error.c_str());
  return false;
}

bool writePicture(const std::filesystem::path& dir, const char* name, const mk::Picture& pic) {
  return writeFile(dir / name, mk::encodePcx(pic.px, pic.w, pic.h, pic.pal));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdata DIR   (writes DIR/data/*.pcx and DIR/data/zemba.xm)\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "data";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "mkdata: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = writePicture(dir, "design1.pcx", mk::makeTitle());
  ok = writePicture(dir, "mapkwa.pcx", mk::makeMorphFirst()) && ok;
  ok = writePicture(dir, "map83.pcx", mk::makeMorphSecond()) && ok;
  ok = writePicture(dir, "textur.pcx", mk::makeTexture()) && ok;
  const char* credits[] = {"tox.pcx", "ulm.pcx", "qm.pcx"};
  for (int n = 0; n < 3; ++n) ok = writePicture(dir, credits[n], mk::makeCredit(n)) && ok;
  for (int n = 0; n < 4; ++n)
    ok = writePicture(dir, ("greet" + std::to_string(n) + ".pcx").c_str(), mk::makeGreeting(n)) && ok;
  ok = writePicture(dir, "distanc.pcx", mk::makeInterlude()) && ok;
  ok = writePicture(dir, "slut.pcx", mk::makeEnd()) && ok;
  ok = writeFile(dir / "zemba.xm", mk::encodeXm(mk::makeSong())) && ok;
  return ok ? 0 : 1;
}
