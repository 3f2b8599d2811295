// Snapshots in the page: the picture goes to the page, which keeps it as it shows it, under the
// name the native program would have written it to.
#include "host/pc/machine.h"
#include "host/capture/png.h"
#include "host/web/page.h"

namespace host {

bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error) {
  if (width != kDisplayWidth || height != kDisplayHeight) {
    if (error) *error = "the page keeps 320x200 pictures only";
    return false;
  }
  web::pageKeepPicture(path.c_str(), rgb);
  return true;
}

}  // namespace host
