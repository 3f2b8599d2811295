/*
 * Encodes packed 8-bit RGB pixels as PNG with libpng's simplified API, one shared writer serving
 * two ways of making the file. One writes through OutputFile and succeeds only if the final commit
 * does. The other creates the file itself and removes it on failure.
 */
#include "host/capture/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/capture/output_file.h"
#include "host/os/files.h"

namespace host {
namespace {

png_image rgbImage(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return image;
}

bool writeRgb(std::FILE* file, const std::uint8_t* rgb, int width, int height, std::string* error) {
  png_image image = rgbImage(width, height);
  // Cleared first, so a stale value from an earlier call is not added to the message as the
  // reason.
  errno = 0;
  if (png_image_write_to_stdio(&image, file, 0, rgb, width * 3, nullptr)) return true;
  const int why = errno;
  if (error) *error = image.message[0] ? image.message : "cannot write the PNG file";
  if (error && why) *error += std::string(" (") + std::strerror(why) + ")";
  png_image_free(&image);
  return false;
}

}  // namespace

bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  if (!writeRgb(out.stream(), rgb, width, height, error)) return false;
  return out.commit(error);
}

bool writeNewPngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height, std::string* error) {
  const int fd = os::openFile(path, os::OpenAs::NewFile);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    os::removeFile(path);
    return false;
  }
  const bool written = writeRgb(file, rgb, width, height, error);
  // Closed even after a failed write; buffered bytes may reach the disk only here, so its result
  // counts too.
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  os::removeFile(path);
  // A failed write has already set its own message.
  if (written && error) *error = "cannot write the PNG file";
  return false;
}

}  // namespace host
