// The program's entry: host options first, then the show.
#include "host/os/arguments.h"

int demoMain(int argc, char** argv);

int main(int argc, char** argv) {
  host::os::useUtf8Arguments(&argc, &argv);
  return demoMain(argc, argv);
}
