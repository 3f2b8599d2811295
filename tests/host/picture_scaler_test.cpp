// The window's CPU scaler: where the picture goes for each mode, whole blocks in integer mode,
// square pixels in sharp mode, and row-by-row updates that give the same picture as a full one.
#include "host/capture/picture_scaler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using host::PictureScaler;
using host::PixelRect;
using host::Scaling;

// A fixed seed gives the same bytes on each run, since mt19937's sequence is set by the standard.
// The cast keeps the low 8 bits of each draw.
std::vector<std::uint8_t> randomPicture(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> rgb(host::kDisplayBytes * 3);
  for (auto& c : rgb) c = static_cast<std::uint8_t>(rng());
  return rgb;
}

// Packs the three bytes as 0x00RRGGBB, the form the scaler's output is compared in, so the top
// byte of an output pixel has to be zero to match. Pixel (1, 2) of a 320-wide picture starts at
// byte (2 * 320 + 1) * 3 = 1923.
std::uint32_t sourcePixel(const std::vector<std::uint8_t>& rgb, int x, int y) {
  const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * host::kDisplayWidth + x) * 3];
  return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

// Renders just the picture's rectangle, without the window's borders: rows 0 to h, with a pitch in
// bytes that leaves no padding, so callers index the result as y * w + x.
std::vector<std::uint32_t> rendered(const PictureScaler& s) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(s.rect().w) * s.rect().h);
  s.render(0, s.rect().h, out.data(), sizeof(std::uint32_t) * s.rect().w);
  return out;
}

TEST(PictureRect, EachModePlacesThePicture) {
  struct Case {
    Scaling scaling;
    int w, h;
    PixelRect want;
  };
  const Case cases[] = {
      {Scaling::Sharp, 1280, 960, {0, 0, 1280, 960}},
      {Scaling::Sharp, 1920, 1080, {240, 0, 1440, 1080}},
      {Scaling::Sharp, 800, 1000, {0, 200, 800, 600}},
      {Scaling::Integer, 1600, 1200, {0, 0, 1600, 1200}},  // 5x6 blocks: exactly 4:3
      {Scaling::Integer, 1280, 960, {160, 80, 960, 800}},  // 3x4 blocks (4x5 is too tall)
      {Scaling::Integer, 1920, 1080, {320, 40, 1280, 1000}},
      {Scaling::Integer, 640, 480, {0, 40, 640, 400}},
      {Scaling::Integer, 1366, 768, {203, 84, 960, 600}},    // 3x3: 3x4 is too tall, 2x2 smaller
      {Scaling::Integer, 1024, 768, {32, 84, 960, 600}},
      {Scaling::Integer, 2560, 1440, {320, 20, 1920, 1400}},  // 6x7 (7x7 is as tall but flatter)
      {Scaling::Integer, 3840, 2160, {640, 80, 2560, 2000}},  // 8x10 (9x10, 10x10 flatter)
      {Scaling::Integer, 1920, 1200, {160, 0, 1600, 1200}},
      {Scaling::Integer, 300, 150, {50, 0, 200, 150}},  // smaller than the picture: shrunk 4:3
      {Scaling::Stretch, 1000, 300, {0, 0, 1000, 300}},
  };
  for (const auto& c : cases) {
    const PixelRect r = host::pictureRect(c.scaling, c.w, c.h);
    EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
    EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
  }
}

TEST(PictureRect, SharpPlacesThePictureAsTheTableSharedWithThePageSays) {
  std::ifstream cases(DEMO_SOURCE_DIR "/tests/support/sharp_fits.txt");
  ASSERT_TRUE(cases) << "tests/support/sharp_fits.txt";
  int seen = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int w = 0, h = 0;
    PixelRect want;
    // A line that doesn't give six integers ends the test here, so a malformed table can't pass as
    // a shorter one.
    ASSERT_TRUE(in >> w >> h >> want.x >> want.y >> want.w >> want.h) << line;
    const PixelRect r = host::pictureRect(Scaling::Sharp, w, h);
    EXPECT_EQ(std::tie(r.x, r.y, r.w, r.h), std::tie(want.x, want.y, want.w, want.h)) << line;
    ++seen;
  }
  // Without this, a table holding nothing but blank lines and # comments would pass with no size
  // checked.
  EXPECT_GT(seen, 0);
}

TEST(PictureScaler, IntegerModeMakesEveryPixelTheSameWholeBlock) {
  const auto rgb = randomPicture(1);
  // The first element names the pair type, which the bare braces after it are converted to.
  for (auto [w, h] : {std::pair{1280, 960}, {1920, 1080}, {1600, 1200}, {640, 480}}) {
    PictureScaler s;
    s.configure(Scaling::Integer, w, h);
    s.update(rgb.data());
    const int bw = s.rect().w / host::kDisplayWidth;
    const int bh = s.rect().h / host::kDisplayHeight;
    // The block size came from a rounding division, so multiplying back proves that nothing was
    // cut off. It also stops a zero block size, or an x / bw beyond the last source column, from
    // reaching the loop below.
    ASSERT_EQ(bw * host::kDisplayWidth, s.rect().w);
    ASSERT_EQ(bh * host::kDisplayHeight, s.rect().h);
    const auto out = rendered(s);
    // Mismatches are counted and checked once, because an expectation per pixel could print nearly
    // two million failures at 1600x1200.
    int wrong = 0;
    for (int y = 0; y < s.rect().h; ++y)
      for (int x = 0; x < s.rect().w; ++x)
        wrong += out[static_cast<std::size_t>(y) * s.rect().w + x] != sourcePixel(rgb, x / bw, y / bh);
    EXPECT_EQ(wrong, 0) << w << "x" << h << " in blocks of " << bw << "x" << bh;
  }
}

// 1280x960 from 320x200: nearest to 1280x800, then linear to 960 rows. Columns are exactly 4 wide;
// each source row keeps at least 3 whole output rows, and mixing between two source rows covers
// at most one prescaled row (1.2 output rows) per edge.
TEST(PictureScaler, SharpModeKeepsSquarePixelsAndMixesOnlyAtEdges) {
  const auto rgb = randomPicture(2);
  PictureScaler s;
  s.configure(Scaling::Sharp, 1280, 960);
  s.update(rgb.data());
  const auto out = rendered(s);
  std::vector<int> pureRows(host::kDisplayHeight, 0);
  int mixedRows = 0;
  for (int y = 0; y < 960; ++y) {
    const std::uint32_t* row = &out[static_cast<std::size_t>(y) * 1280];
    // Looks for a source row that matches this output row in all 1280 columns, and leaves -1 if
    // none does, which counts the row as mixed. Random rows make a match with the wrong source row
    // practically impossible.
    int pureOf = -1;
    for (int sy = 0; sy < host::kDisplayHeight && pureOf < 0; ++sy) {
      bool same = true;
      for (int x = 0; x < 1280 && same; ++x) same = row[x] == sourcePixel(rgb, x / 4, sy);
      if (same) pureOf = sy;
    }
    if (pureOf >= 0) ++pureRows[pureOf];
    else ++mixedRows;
  }
  for (int sy = 0; sy < host::kDisplayHeight; ++sy) EXPECT_GE(pureRows[sy], 3) << "source row " << sy;
  // For 200 source rows this allows 240 mixed rows out of 960, so at least 720 must be pure.
  EXPECT_LE(mixedRows, host::kDisplayHeight * 6 / 5);
}

TEST(PictureScaler, RowUpdatesGiveTheSamePictureAsAFreshScale) {
  for (Scaling scaling : {Scaling::Sharp, Scaling::Integer, Scaling::Stretch}) {
    PictureScaler running;
    running.configure(scaling, 1000, 700);
    auto rgb = randomPicture(3);
    EXPECT_EQ(running.update(rgb.data()).size(), 1u);  // the first picture: every row
    EXPECT_TRUE(running.update(rgb.data()).empty());   // the same again: nothing
    std::mt19937 rng(4);
    for (int step = 0; step < 20; ++step) {
      const int row = static_cast<int>(rng() % host::kDisplayHeight);
      // Flips the top bit of one random pixel's red byte, a change of 128, so each step differs
      // from the picture before it in exactly one source row.
      rgb[(static_cast<std::size_t>(row) * host::kDisplayWidth + rng() % host::kDisplayWidth) * 3] ^= 0x80;
      const auto& spans = running.update(rgb.data());
      ASSERT_FALSE(spans.empty());
      for (const auto& span : spans) EXPECT_LT(span.last - span.first, 700 / 100);  // one source row's worth
      // A new scaler has no earlier picture to build on and scales every row, which makes it the
      // reference for the one that has only redone the changed spans since its first picture.
      PictureScaler fresh;
      fresh.configure(scaling, 1000, 700);
      fresh.update(rgb.data());
      ASSERT_EQ(rendered(running), rendered(fresh)) << "step " << step;
    }
  }
}

}  // namespace
