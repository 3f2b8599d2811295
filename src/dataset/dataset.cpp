/*
 * Builds the pictures and the song in memory, encodes them as PCX and XM, and writes them into one
 * folder. Each file passes through writeFile, which reports a failure on standard error;
 * writeDataSet folds the results into one.
 */
#include "dataset/dataset.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "dataset/pictures.h"
#include "dataset/song.h"
#include "host/capture/output_file.h"

namespace mk {
namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  if (host::writeOutputFile(path.string(), bytes.data(), bytes.size(), &error)) return true;
  std::fprintf(stderr, "mkdata: %s\n", error.c_str());
  return false;
}

bool writePicture(const std::filesystem::path& dir, const char* name, const Picture& pic) {
  return writeFile(dir / name, encodePcx(pic.px, pic.w, pic.h, pic.pal));
}

}  // namespace

bool writeDataSet(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories also returns false for a folder that already exists, so ec is tested
  // instead.
  if (ec) {
    std::fprintf(stderr, "mkdata: cannot create %s: %s\n", dir.string().c_str(), ec.message().c_str());
    return false;
  }
  bool ok = writePicture(dir, "design1.pcx", makeTitle());
  // The write stands left of && so that it still runs after an earlier failure.
  ok = writePicture(dir, "mapkwa.pcx", makeMorphFirst()) && ok;
  ok = writePicture(dir, "map83.pcx", makeMorphSecond()) && ok;
  ok = writePicture(dir, "textur.pcx", makeTexture()) && ok;
  const char* credits[] = {"tox.pcx", "ulm.pcx", "qm.pcx"};
  for (int n = 0; n < 3; ++n) ok = writePicture(dir, credits[n], makeCredit(n)) && ok;
  // The temporary name string lives until the full expression ends, so c_str() stays valid during
  // the call.
  for (int n = 0; n < 4; ++n)
    ok = writePicture(dir, ("greet" + std::to_string(n) + ".pcx").c_str(), makeGreeting(n)) && ok;
  ok = writePicture(dir, "distanc.pcx", makeInterlude()) && ok;
  ok = writePicture(dir, "slut.pcx", makeEnd()) && ok;
  ok = writeFile(dir / "zemba.xm", encodeXm(makeSong())) && ok;
  return ok;
}

}  // namespace mk
