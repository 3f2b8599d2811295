/*
 * Encodes 8-bit RGB pixels as a PNG with libpng's simplified API, into an OutputFile that is
 * committed only after libpng reports success.
 */
#include "host/png.h"

#include <png.h>

#include "host/output_file.h"

namespace host {

bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The row stride is width * 3, so rows must follow each other without padding.
  if (!png_image_write_to_stdio(&image, out.stream(), 0, rgb, width * 3, nullptr)) {
    if (error) *error = image.message[0] ? image.message : "cannot write the PNG file";
    png_image_free(&image);
    return false;
  }
  return out.commit(error);
}

}  // namespace host
