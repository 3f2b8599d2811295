/*
 * Writes a tiny RGB picture and reads it back with libpng's simplified API to compare every byte,
 * then checks that a path that can't be created gives false and a message.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <vector>

#include "host/capture/png.h"
#include "support/temp_dir.h"

namespace {

TEST(WritePng, RoundTripsThroughLibpng) {
  std::vector<std::uint8_t> rgb(7 * 3 * 3);
  // Values wrap past 255 (i = 24 gives 264, stored as 8), yet all 63 bytes differ, so swapped
  // channels or rows would show.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 11);
  const testing_support::TempDir scratch("png");
  const std::string path = scratch / "x.png";
  std::string error;
  ASSERT_TRUE(host::writePngRgb(path, rgb.data(), 7, 3, &error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
  image.format = PNG_FORMAT_RGB;
  EXPECT_EQ(image.width, 7u);
  EXPECT_EQ(image.height, 3u);
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(back, rgb);
}

TEST(WritePng, UnwritablePathIsAnError) {
  const std::uint8_t rgb[3] = {};
  std::string error;
  EXPECT_FALSE(host::writePngRgb("/nonexistent-dir/x.png", rgb, 1, 1, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
