// The program's entry in the browser. The page first has the data set made in its memory file
// system (webMakeData, the same code as mkdata), then calls main with the options its address asks for.
#include <unistd.h>

#include <filesystem>

#include "dataset/dataset.h"
#include "host/web/host.h"

int demoMain(int argc, char** argv);

// The program runs in /afterglow, its data set in /afterglow/data, as a native one in its build folder.
// Exported to the page by the link (EXPORTED_FUNCTIONS).
extern "C" int webMakeData() {
  std::error_code ec;
  std::filesystem::create_directories("/afterglow", ec);
  if (ec || chdir("/afterglow") != 0) return 0;
  return mk::writeDataSet("data") ? 1 : 0;
}

int main(int argc, char** argv) {
  host::web::startPage();
  return demoMain(argc, argv);
}
