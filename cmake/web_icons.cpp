// A helper of the web build, run by node at build time: the show's icon (the same as mkdata
// --icons makes) at each size named on the command line, one after the other as raw 8-bit RGB
// into the file OUT (node's own file system), for web_icons.mjs to write as the site's PNG icons.
// web_icons.js OUT SIZE...
#include <cstdio>
#include <cstdlib>

#include "dataset/icon.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  bool written = true;
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) return 2;
    const auto rgb = mk::makeIconRgb(size);
    written = written && std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  }
  return std::fclose(out) == 0 && written ? 0 : 1;
}
