// A stand-in for ffmpeg.exe in the Windows tests: found on the PATH like the real one, it notes
// that it ran (its arguments, into the file DEMO_STAND_IN_LOG names) and writes nothing else.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("DEMO_STAND_IN_LOG")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%c", argv[i], i + 1 < argc ? ' ' : '\n');
      std::fclose(f);
    }
  }
  return 0;
}
