// The program's entry in the browser. The page first has the data set made in its memory file
// system (webMakeData, the same code as mkdata), then calls main with the options its address asks for.
#include <emscripten/emscripten.h>

#include "../tools/mkdata/dataset.h"
#include "host/web/host.h"

int demoMain(int argc, char** argv);

extern "C" EMSCRIPTEN_KEEPALIVE int webMakeData() { return mk::writeDataSet("data") ? 1 : 0; }

int main(int argc, char** argv) {
  host::web::startPage();
  return demoMain(argc, argv);
}
