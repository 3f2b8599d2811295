// The generated pictures: standard PCX files that our loader and ImageMagick read alike, each
// shaped for its role in the show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>

#include "gfx/pcx.h"
#include "show_model_data.h"

namespace {

using mkdata_test::dataFile;
using mkdata_test::readBytes;

// Keeps what decodePcx returned next to the raw file bytes, so a test can check one against the
// other.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 768> palette{};  // 6-bit, as the loader gives it
  std::vector<std::uint8_t> file;
  int index(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  // Takes a palette entry, not a pixel, and adds its three 6-bit parts, so the result runs from 0
  // to 189. The thresholds below are on that scale.
  int brightness(int i) const { return palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2]; }
};

Decoded decode(const std::string& name, int width, int height) {
  Decoded d;
  d.file = readBytes(dataFile(name));
  d.width = width, d.height = height;
  d.pixels.assign(std::size_t(width) * height, 0);
  // A file with no data past its 128-byte header is not decoded. Its pixels and palette stay zero,
  // and the caller's own checks then have to fail.
  if (d.file.size() > 128) decodePcx(d.file.data(), d.file.size(), d.pixels.data(), d.palette.data(), width, height);
  return d;
}

std::string baseName(const char* file) {
  const std::string s = file;
  // Googletest allows only letters, digits and underscores in a parameter's name, so the dot and
  // extension must go. With no dot, find gives npos and the whole name is kept.
  return s.substr(0, s.find('.'));
}

// Low byte first; the shift binds tighter than the OR. A right edge of 319 is stored as 0x3F, 0x01
// and read as 63 | 256.
int u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// The list drives both EveryPicture tests. A picture added to the data set belongs here, and the
// file count in IsTheSameOnEveryRun changes with it.
const char* kPictures[] = {"design1.pcx", "mapkwa.pcx", "map83.pcx", "textur.pcx", "tox.pcx", "ulm.pcx", "qm.pcx",
                           "greet0.pcx",  "greet1.pcx", "greet2.pcx", "greet3.pcx", "distanc.pcx", "slut.pcx"};

class EveryPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryPicture, IsAStandardPcxWhoseRunsStayInTheirRows) {
  // The first call in the process runs mkdata. An empty result must stop the test, because
  // dataFile would then build paths under /data.
  ASSERT_FALSE(mkdata_test::generatedDir().empty()) << "mkdata failed";
  const std::string name = GetParam();
  const int w = name == "textur.pcx" ? 256 : 320, h = name == "textur.pcx" ? 256 : 200;
  const auto f = readBytes(dataFile(name));
  // Header, at least one data byte, then the marker and 768 palette bytes. This has to be an
  // ASSERT: the sizes are unsigned, so f.size() - 769 below would wrap round on a shorter file.
  ASSERT_GT(f.size(), 128u + 769u);
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[1], 5);
  EXPECT_EQ(f[2], 1);
  EXPECT_EQ(f[3], 8);
  EXPECT_EQ(f[65], 1);
  EXPECT_EQ(u16(f, 4), 0);
  EXPECT_EQ(u16(f, 6), 0);
  // The header stores the last column and row, not the size, hence 319 and 199 for a screen
  // picture.
  EXPECT_EQ(u16(f, 8), w - 1);
  EXPECT_EQ(u16(f, 10), h - 1);
  EXPECT_EQ(u16(f, 66), w);
  // Bytes per line equal the width, with no padding, so the walk below can take x == w as the end
  // of a row.
  EXPECT_EQ(u16(f, 70) * u16(f, 72), w * h);
  EXPECT_EQ(f[f.size() - 769], 12);

  // Walk the runs row by row: none crosses a row end, and the data ends at the palette marker.
  std::size_t pos = 128;
  std::vector<std::uint8_t> mine;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      // Checked before each read. If a run's first byte is the last data byte, its value is read
      // from the marker, still inside the file, and a later check on pos fails.
      ASSERT_LT(pos, f.size() - 769);
      int count = 1, value = f[pos++];
      // A byte with both top bits set is a run length, and the next byte is its colour: 0xC5, 0x20
      // means five pixels of 32. A single pixel of colour 0xC0 or above therefore also needs a
      // run, of length one.
      if (value >= 0xC0) count = value - 0xC0, value = f[pos++];
      ASSERT_GT(count, 0) << "empty run in row " << y;
      ASSERT_LE(x + count, w) << "run crosses the end of row " << y;
      mine.insert(mine.end(), std::size_t(count), std::uint8_t(value));
      x += count;
    }
  }
  EXPECT_EQ(pos, f.size() - 769);

  const Decoded d = decode(name, w, h);
  EXPECT_EQ(d.pixels, mine);
  EXPECT_EQ(pcxPaletteFound, 1u);
  // The file holds 8-bit parts and the loader gives 6-bit ones, so 255 becomes 63.
  for (int k = 0; k < 768; ++k) ASSERT_EQ(d.palette[k], f[f.size() - 768 + k] >> 2);
}

TEST_P(EveryPicture, ImageMagickSeesTheSamePixels) {
  if (!mkdata_test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick not installed";
  const std::string name = GetParam();
  const int w = name == "textur.pcx" ? 256 : 320, h = name == "textur.pcx" ? 256 : 200;
  const std::string out = dataFile(name) + ".rgb";
  const auto r = testing_support::runProgram({"/usr/bin/convert", dataFile(name), "-depth", "8", "rgb:" + out});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rgb = readBytes(out);
  ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
  const Decoded d = decode(name, w, h);
  // Compares with the file's own 8-bit palette, because d.palette has already lost the low two
  // bits of every part.
  const std::size_t tail = d.file.size() - 768;
  for (std::size_t i = 0; i < d.pixels.size(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(rgb[i * 3 + k], d.file[tail + d.pixels[i] * 3u + k]) << name << " pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(DataSet, EveryPicture, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return baseName(info.param); });

TEST(DataSet, IsTheSameOnEveryRun) {
  ASSERT_FALSE(mkdata_test::generatedDir().empty());
  const testing_support::TempDir scratch("mkdata-again");
  const std::filesystem::path& again = scratch.path();
  ASSERT_EQ(testing_support::runProgram({mkdata_test::kBuildDir + "/mkdata", again.string()}).status, 0);
  std::size_t files = 0;
  // Walks the second run's folder, not the first, since the ImageMagick test leaves its .rgb files
  // in the first.
  for (const auto& e : std::filesystem::directory_iterator(again / "data")) {
    ++files;
    EXPECT_EQ(readBytes(e.path().string()), readBytes(dataFile(e.path().filename().string()))) << e.path();
  }
  EXPECT_EQ(files, 14u);
}

TEST(DataSet, MkdataWithoutADirectoryIsAUsageError) {
  const auto r = testing_support::runProgram({mkdata_test::kBuildDir + "/mkdata"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage"), std::string::npos);
}

TEST(Title, RampsFromBlackForTheCloudAndLeavesMostPixelsTransparent) {
  const Decoded d = decode("design1.pcx", 320, 200);
  EXPECT_EQ(d.brightness(0), 0);
  for (int i = 1; i <= 157; ++i) {
    EXPECT_GE(d.brightness(i), d.brightness(i - 1)) << "entry " << i;
    // A single part may fall from one entry to the next as long as the sum does not; this limits
    // the size of each step in either direction.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(d.palette[i * 3 + k] - d.palette[(i - 1) * 3 + k]), 2) << i;
  }
  for (int i : {77, 127, 130, 157}) EXPECT_GT(d.brightness(i), 30) << "cloud colour " << i << " too dark";
  const auto transparent = std::count(d.pixels.begin(), d.pixels.end(), 0);
  EXPECT_GT(transparent, 64000 * 6 / 10);
  EXPECT_LT(transparent, 64000 - 3000) << "no logo";
  EXPECT_GT(std::count(d.pixels.begin(), d.pixels.end(), 254), 100) << "nothing in the colour that fades";
  // 762 is 254 * 3, the red of entry 254. The show model counts 63 minus this red as brightening
  // steps, so a red of 63 would leave only its minimum of one.
  EXPECT_LT(d.palette[762], 63) << "the brightening would end at once";
}

struct MorphCase {
  const char* name;
  double centreRow;
};

class MorphPicture : public ::testing::TestWithParam<MorphCase> {};

TEST_P(MorphPicture, HasAFewThousandLitPixelsCentredWhereTheCloudCentresIt) {
  const Decoded d = decode(GetParam().name, 320, 200);
  long lit = 0;
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (d.index(x, y)) {
        ++lit;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // An empty picture would leave the box at 320 to -1 and 200 to -1, whose middles, 159.5 and
  // 99.5, can pass the centre checks. This count rejects it.
  EXPECT_GE(lit, 2000);
  EXPECT_LE(lit, 8000);
  EXPECT_NEAR((left + right) / 2.0, 159, 6);
  EXPECT_NEAR((top + bottom) / 2.0, GetParam().centreRow, 6);
  EXPECT_GT(right - left, 100) << "too small to read as a shape";
}

INSTANTIATE_TEST_SUITE_P(DataSet, MorphPicture,
                         ::testing::Values(MorphCase{"mapkwa.pcx", 100}, MorphCase{"map83.pcx", 160}),
                         [](const auto& info) { return baseName(info.param.name); });

TEST(Title, StaysLegibleOnceTheCloudHasFadedColour254ToBlack) {
  Decoded d = decode("design1.pcx", 320, 200);
  // Entry 254 now sums to 1, so pixels in that colour drop out of both counts and only what
  // survives the fade is measured.
  d.palette[254 * 3] = 0, d.palette[254 * 3 + 1] = 0, d.palette[254 * 3 + 2] = 1;
  long top = 0, bottom = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (d.brightness(d.index(x, y)) > 60) ++(y < 100 ? top : bottom);
  EXPECT_GT(top, 3000) << "logo";
  EXPECT_GT(bottom, 800) << "credit lines";
}

TEST(MorphPictures, LightAsManyPixelsEachAndLieClearOfTheTitle) {
  // Gathered and facing the viewer, the cloud shows a picture's pixel (x, y) at distance
  // (0.83 (x - 159), y - centre) * 500 / 524 from the screen's centre; spinning, anywhere on that
  // circle. The title's opaque pixels must lie outside the widest such circle.
  const Decoded title = decode("design1.pcx", 320, 200);
  long lit[2] = {0, 0};
  double widest = 0;
  for (const MorphCase& c : {MorphCase{"mapkwa.pcx", 100}, MorphCase{"map83.pcx", 160}}) {
    const Decoded d = decode(c.name, 320, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if (!d.index(x, y)) continue;
        // The comparison is the array index: 0 for the picture centred on row 100, 1 for the one
        // centred on row 160.
        ++lit[c.centreRow == 160];
        const double dx = 0.83 * (x - 159), dy = y - c.centreRow;
        // A lit pixel 100 columns from the centre, on the centre row, gives 83 * 500 / 524, about
        // 79.2. The square root is a double, so nothing here divides as integers.
        widest = std::max(widest, std::sqrt(dx * dx + dy * dy) * 500 / 524);
      }
  }
  EXPECT_EQ(lit[0], lit[1]) << "some points would have no place of their own in one picture";
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (title.index(x, y)) {
        ASSERT_GT(std::hypot(x - 160, y - 100), widest) << "title covers the shapes at " << x << "," << y;
      }
}

TEST(Texture, TilesSeamlesslyAndLeavesItsTopEntriesToTheCredits) {
  const Decoded d = decode("textur.pcx", 256, 256);
  // Compare eight-pixel strips either side of every column (and row) boundary, wrapping round:
  // the wrap-around boundary must not stand out from the texture's own joints.
  auto seam = [&](int at, bool columns) {
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
      int before = 0, after = 0;
      for (int k = 1; k <= 8; ++k) {
        // Adding 256 keeps the remainder from going negative. For at = 0 the strips are columns
        // 255 down to 248 and 0 up to 7, which meet when the texture is tiled.
        const int b = (at - k + 256) % 256, a = (at + k - 1) % 256;
        before += d.brightness(columns ? d.index(b, i) : d.index(i, b));
        after += d.brightness(columns ? d.index(a, i) : d.index(i, a));
      }
      // Each strip is summed before the difference is taken, so pixel noise within a strip largely
      // cancels and a real step in brightness remains.
      sum += std::abs(before - after);
    }
    return sum;
  };
  for (bool columns : {true, false}) {
    double worstInside = 0;
    // Starts at 1 because boundary 0 is the wrap-around one being judged.
    for (int at = 1; at < 256; ++at) worstInside = std::max(worstInside, seam(at, columns));
    EXPECT_LE(seam(0, columns), worstInside * 1.1) << (columns ? "left and right" : "top and bottom") << " edges";
  }
  // Keeps indices 224 to 255 free; the Credit test requires every drawn credit pixel to lie in
  // that range.
  EXPECT_LT(*std::max_element(d.pixels.begin(), d.pixels.end()), 224);
  std::set<int> used(d.pixels.begin(), d.pixels.end());
  EXPECT_GT(used.size(), 100u);
}

class Credit : public ::testing::TestWithParam<const char*> {};

TEST_P(Credit, UsesOnlyTheBottomFiftyRowsInTheTexturesCreditColours) {
  const Decoded credit = decode(GetParam(), 320, 200);
  // Loaded for its palette: the credit colours are judged by the texture's entries, not by the
  // credit file's own.
  const Decoded texture = decode("textur.pcx", 256, 256);
  long drawn = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int i = credit.index(x, y);
      if (!i) continue;
      ++drawn;
      ASSERT_GE(y, 150) << GetParam();
      ASSERT_GE(i, 224) << GetParam() << " at " << x << "," << y;
    }
  EXPECT_GT(drawn, 800);
  // The credit colours are bright against the dark outline in the texture's palette.
  EXPECT_GT(texture.brightness(240), texture.brightness(224) + 60);
}

INSTANTIATE_TEST_SUITE_P(DataSet, Credit, ::testing::Values("tox.pcx", "ulm.pcx", "qm.pcx"),
                         [](const auto& info) { return baseName(info.param); });

TEST(Greetings, ShareOnePaletteAndCarryTextInEveryQuarter) {
  const Decoded last = decode("greet3.pcx", 320, 200);
  for (int n = 0; n < 4; ++n) {
    const Decoded g = decode("greet" + std::to_string(n) + ".pcx", 320, 200);
    EXPECT_EQ(g.palette, last.palette) << n;
    for (int q = 0; q < 4; ++q) {
      long bright = 0;
      for (int y = q * 50; y < q * 50 + 50; ++y)
        for (int x = 0; x < 320; ++x) bright += g.brightness(g.index(x, y)) > 120;
      EXPECT_GT(bright, 400) << "greeting " << n << " quarter " << q;
    }
  }
}

// The flasher blurs every quarter but the current one, frame after frame, leaving its first and
// last rows alone; after many frames a quarter must still show a glow, not go black. Quarters not
// yet shown are colour 0, which must not be black either.
TEST(Greetings, EveryQuarterStillGlowsLongAfterItHasSmearedAway) {
  // Its palette serves for all four pictures in the glow sums below, which relies on the shared
  // palette checked in the test above.
  const Decoded last = decode("greet3.pcx", 320, 200);
  EXPECT_GT(last.brightness(0), 8) << "quarters still to come show black";
  for (int n = 0; n < 4; ++n) {
    Decoded g = decode("greet" + std::to_string(n) + ".pcx", 320, 200);
    // The quarters can share one copy of the picture, because each blur reads and writes only
    // inside its own 16000 pixels.
    for (int q = 0; q < 4; ++q) {
      std::uint8_t* b = g.pixels.data();
      // The blur works in place, so the left and upper neighbours already hold this pass's values.
      // The division rounds down, which pulls the quarter darker with every pass: neighbours 1, 1,
      // 1 and 0 give 0. Only the untouched first and last rows keep feeding light in.
      for (int pass = 0; pass < 1000; ++pass)
        for (int p = q * 16000 + 320; p < q * 16000 + 320 + 15359; ++p)
          b[p] = std::uint8_t((b[p - 1] + b[p + 1] + b[p - 320] + b[p + 320]) / 4);
      long sum = 0;
      for (int p = q * 16000; p < q * 16000 + 16000; ++p) sum += last.brightness(b[p]);
      EXPECT_GT(sum / 16000, 12) << "greeting " << n << " quarter " << q;
    }
  }
}

TEST(Greetings, KeepTheirSparklesWholeInsideThePicture) {
  for (int n = 0; n < 4; ++n) {
    const Decoded g = decode("greet" + std::to_string(n) + ".pcx", 320, 200);
    // The blur steps through flat memory, where column 319 lies next to column 0 of the following
    // row. A bright pixel at either edge would smear across to the other side.
    for (int y = 0; y < 200; ++y)
      for (int x : {0, 1, 318, 319}) EXPECT_LT(g.brightness(g.index(x, y)), 100) << n << " at " << x << "," << y;
  }
}

class ClosingPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosingPicture, IsAFullPictureInItsOwnColoursNotAWhiteScreen) {
  const Decoded d = decode(GetParam(), 320, 200);
  std::set<int> used(d.pixels.begin(), d.pixels.end());
  EXPECT_GT(used.size(), 48u);
  long white = 0;
  // White sums to 189, so above 180 means white or very nearly so.
  for (auto p : d.pixels) white += d.brightness(p) > 180;
  EXPECT_LT(white, 64000 / 4) << "would hardly show its fade from white";
}

INSTANTIATE_TEST_SUITE_P(DataSet, ClosingPicture, ::testing::Values("distanc.pcx", "slut.pcx"),
                         [](const auto& info) { return baseName(info.param); });

}  // namespace
