// Screenshots get fresh names and never replace or write through what a name stands for.
#include "host/sdl/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "host/capture/png.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Local time to the second, 15 characters, in the form the planted names need to collide with
// those of saveScreenshot.
std::string stampAt(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Screenshot, TakenNamesAndLinksAreLeftAsTheyWere) {
  const testing_support::TempDir dir("shots");
  const testing_support::InDirectory inside(dir.path());
  // This second's and the next's first names are taken: by a file and by a link to nowhere.
  const std::time_t now = std::time(nullptr);
  std::vector<fs::path> planted;
  // Two seconds are covered because the clock may tick over between reading now and the first
  // save.
  for (std::time_t t : {now, now + 1}) {
    const fs::path file = "screenshot-" + stampAt(t) + ".png";
    const fs::path link = "screenshot-" + stampAt(t) + "-2.png";
    std::ofstream(file) << "keep";
    // The target doesn't exist, so a plain open for writing through this link would create it, and
    // that is what the check after the saves looks for.
    fs::create_symlink("target-" + stampAt(t), link);
    planted.push_back(file);
  }
  const std::vector<std::uint8_t> rgb(8 * 6 * 3, 0x40);
  std::set<std::string> names;
  // Three saves can fall within one second, so the time alone can't keep their names apart.
  for (int i = 0; i < 3; ++i) {
    std::string error;
    const std::string name = host::saveScreenshot(rgb.data(), 8, 6, &error);
    ASSERT_FALSE(name.empty()) << error;
    EXPECT_TRUE(names.insert(name).second) << name << " given twice";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, name.c_str())) << name;
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 6u);
    // Only the header was read, and without a finishing read it is this call that releases
    // libpng's state and the open file.
    png_image_free(&image);
  }
  for (const fs::path& p : planted) EXPECT_EQ(readText(p), "keep") << p;
  for (std::time_t t : {now, now + 1}) EXPECT_FALSE(fs::exists("target-" + stampAt(t))) << "wrote through a link";
  // The current directory is the scratch one, so this also finds temporary files left beside the
  // finished pictures.
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

}  // namespace
