/*
 * Checks the PCX decoder and the loaders built on it. The first tests hand byte arrays straight to
 * decodePcx, the fixture's tests open files in a scratch directory by DOS-style names, and the
 * last one compares real pictures with an independent decoder. Part of each result comes back
 * through globals such as pcxPaletteFound and pcxLastError, which have to be read before the next
 * call replaces them. Where stray writes must be ruled out, buffers start filled with a marker
 * value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/tables.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "pcx_files.h"
#include "support/corpus.h"

namespace {

using pcxtest::Bytes;
namespace fs = std::filesystem;
// Decoded palette components are at most 63, so 0xEE (238) cannot be mistaken for one; the pixel
// values used here avoid it too.
constexpr std::uint8_t kUntouched = 0xEE;

// The odd step of 5 makes neighbouring components differ, so a shifted palette does not compare
// equal. The first two are set to reach both ends of the six-bit scale: 255 becomes 63 and 3
// becomes 0.
Bytes testPalette8() {
  Bytes p(768);
  for (int k = 0; k < 768; ++k) p[k] = static_cast<std::uint8_t>(k * 5 + 3);
  p[0] = 255;
  p[1] = 3;
  return p;
}

Bytes sixBit(const Bytes& p8) {
  Bytes p(768);
  for (int k = 0; k < 768; ++k) p[k] = p8[k] >> 2;
  return p;
}

Bytes withGuard(Bytes b, const Bytes& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  b.push_back(kUntouched);
  return b;
}

TEST(DecodePcx, RunLengthCodes) {
  struct Case {
    const char* what;
    Bytes body;
    int w, h;
    Bytes expected;  // the pixel buffer after the decode, one guard byte beyond width * height
  };
  // A byte from 192 up is a run code whose low six bits are the count, and the next byte is the
  // value whatever its size: 193, 200 gives one pixel of 200, not a run of 8. Runs ignore row
  // ends: 196, 8 at width 3 fills the first row and one pixel of the second.
  const Case cases[] = {
      {"literal bytes", {1, 2, 191}, 3, 1, {1, 2, 191, kUntouched}},
      {"a run of 0 writes nothing and eats its value", {192, 5, 7}, 1, 1, {7, kUntouched}},
      {"193 then a value is one pixel of that value", {193, 200, 194, 255}, 3, 1, {200, 255, 255, kUntouched}},
      {"the longest run, 63", {255, 4, 9}, 64, 1, withGuard(Bytes(63, 4), {9})},
      {"a run past the last pixel is cut there", {200, 3, 9}, 2, 2, {3, 3, 3, 3, kUntouched}},
      {"data that ends early leaves the rest alone", {1, 2}, 4, 1, {1, 2, kUntouched, kUntouched, kUntouched}},
      {"a run byte with no value byte writes nothing", {1, 197}, 3, 1, {1, kUntouched, kUntouched, kUntouched}},
      {"rows follow each other in one stream", {196, 8, 9, 10}, 3, 2, {8, 8, 8, 8, 9, 10, kUntouched}},
  };
  for (const auto& c : cases) {
    const Bytes file = pcxtest::pcxFile(c.body);
    // The decoder is told w by h, so a write just past the picture lands on the extra byte and
    // shows up in the comparison.
    Bytes pixels(static_cast<std::size_t>(c.w * c.h) + 1, kUntouched);
    decodePcx(file.data(), file.size(), pixels.data(), nullptr, c.w, c.h);
    EXPECT_EQ(pixels, c.expected) << c.what;
    EXPECT_EQ(pcxPaletteFound, 0u) << c.what;
  }
}

TEST(DecodePcx, HeaderShorterThan128BytesDecodesNothing) {
  const Bytes file(100, 1);
  Bytes pixels(4, kUntouched);
  decodePcx(file.data(), file.size(), pixels.data(), nullptr, 2, 2);
  EXPECT_EQ(pixels, Bytes(4, kUntouched));
}

TEST(DecodePcx, PaletteIsTakenOnlyBehindTheMarker) {
  const Bytes p8 = testPalette8();
  Bytes withMarker = pcxtest::pcxFile({193, 200}, &p8);
  Bytes palette(768, kUntouched);
  std::uint8_t pixel = 0;
  decodePcx(withMarker.data(), withMarker.size(), &pixel, palette.data(), 1, 1);
  EXPECT_EQ(pcxPaletteFound, 1u);
  EXPECT_EQ(palette, sixBit(p8));
  EXPECT_EQ(palette[0], 63);  // 255
  EXPECT_EQ(palette[1], 0);   // 3

  Bytes noMarker = withMarker;
  // The marker sits 769 bytes from the end, ahead of the 768 palette bytes: offset 130 of 899
  // here, right behind the header and two body bytes.
  noMarker[noMarker.size() - 769] = 11;
  Bytes untouched(768, kUntouched);
  decodePcx(noMarker.data(), noMarker.size(), &pixel, untouched.data(), 1, 1);
  EXPECT_EQ(pcxPaletteFound, 0u);
  EXPECT_EQ(untouched, Bytes(768, kUntouched));

  const Bytes tooShort = pcxtest::pcxFile(Bytes(600, 1));  // under 769 bytes in all
  decodePcx(tooShort.data(), tooShort.size(), &pixel, untouched.data(), 1, 1);
  EXPECT_EQ(pcxPaletteFound, 0u);
  EXPECT_EQ(untouched, Bytes(768, kUntouched));
}

TEST(DecodePcx, WithoutAPaletteBufferThePaletteGoesToTheDefaultPalette) {
  Bytes first = testPalette8(), second = testPalette8();
  // This component was 28 (7 in six bits) and is now 128 (32), the one difference that shows the
  // second decode replaced the first palette.
  second[5] = 128;
  const Bytes a = pcxtest::pcxFile({1}, &first), b = pcxtest::pcxFile({1}, &second);
  std::uint8_t pixel = 0;
  decodePcx(a.data(), a.size(), &pixel, nullptr, 1, 1);
  decodePcx(b.data(), b.size(), &pixel, nullptr, 1, 1);
  ASSERT_NE(defaultPalette, nullptr);
  EXPECT_EQ(Bytes(defaultPalette, defaultPalette + 768), sixBit(second));
  decodePcx(a.data(), a.size(), &pixel, defaultPalette, 1, 1);  // naming it counts as none
  EXPECT_EQ(Bytes(defaultPalette, defaultPalette + 768), sixBit(first));
}

class LoadPcx : public ::testing::Test {
 protected:
  pcxtest::ScratchDir dir{"load"};
  Bytes pixels = Bytes(64, kUntouched);
  Bytes palette = Bytes(768, kUntouched);

  void expectUntouched() {
    EXPECT_EQ(pixels, Bytes(64, kUntouched));
    EXPECT_EQ(palette, Bytes(768, kUntouched));
  }
};

TEST_F(LoadPcx, LoadsPixelsAndPalette) {
  const Bytes p8 = testPalette8();
  // The run gives five nines and the literals three more pixels, exactly the 8 requested, so the
  // ninth byte of the buffer must keep its marker.
  pcxtest::writeFile("data/pic.pcx", pcxtest::pcxFile({197, 9, 1, 2, 3}, &p8));
  EXPECT_EQ(loadPcx("data\\pic.pcx", pixels.data(), palette.data(), 8, 1), 0);
  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 9), (Bytes{9, 9, 9, 9, 9, 1, 2, 3, kUntouched}));
  EXPECT_EQ(palette, sixBit(p8));
  EXPECT_EQ(pcxLastError, 0u);
  EXPECT_EQ(pcxBytesRead, 128u + 5 + 769);
}

TEST_F(LoadPcx, FailuresGiveTheirCodesAndTouchNothing) {
  fs::create_directories("data/folder.pcx");
  ASSERT_EQ(mkfifo("data/fifo.pcx", 0600), 0);  // would block an open that waited for a writer
  std::ofstream("data/huge.pcx").close();
  fs::resize_file("data/huge.pcx", 0xFFFFFFFFu);  // sparse: read whole it would cost 4 GB
  struct Case {
    const char* name;
    int code;
  };
  // Code 2 is a file missing from a folder that exists; 3 covers a missing folder, a path out
  // through .., an absolute path and an empty name. The read step adds 512: the huge file returns
  // 520, while pcxLastError holds 520 % 512 = 8.
  const Case cases[] = {
      {"data\\missing.pcx", 2},  {"nowhere\\missing.pcx", 3}, {"data\\folder.pcx", 5},
      {"..\\escape.pcx", 3},     {"\\etc\\passwd", 3},         {"", 3},
      {"data\\fifo.pcx", 5},     {"data\\huge.pcx", 512 + 8},  // insufficient memory, on the read step
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loadPcx(c.name, pixels.data(), palette.data(), 8, 8), c.code) << c.name;
    EXPECT_EQ(pcxLastError, static_cast<std::uint32_t>(c.code % 512)) << c.name;
    expectUntouched();
  }
}

TEST_F(LoadPcx, ShortReadGives1234) {
  // A sysfs attribute reports a length of a page but reads back far less.
  const fs::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (!fs::exists(attribute)) GTEST_SKIP() << "no sysfs attribute to read short";
  fs::create_symlink(attribute, "data/short.pcx");
  EXPECT_EQ(loadPcx("data\\short.pcx", pixels.data(), palette.data(), 8, 8), 1234);
  EXPECT_LT(pcxBytesRead, 4096u);
  expectUntouched();
}

TEST_F(LoadPcx, PictureSizeFromTheHeaderWords) {
  pcxtest::writeFile("data/sized.pcx", pcxtest::pcxFile({1}, nullptr, 320, 200));
  pcxtest::writeFile("data/big.pcx", pcxtest::pcxFile({1}, nullptr, 65535, 65535));
  pcxtest::writeFile("data/cut.pcx", Bytes(127, 1));
  EXPECT_EQ(pcxPictureSize("data\\sized.pcx"), 64000u);
  // 65535 * 65535 = 4294836225 fits 32 unsigned bits but not a signed int, so the product must be
  // taken unsigned.
  EXPECT_EQ(pcxPictureSize("data\\big.pcx"), 65535u * 65535u);
  EXPECT_EQ(pcxPictureSize("data\\cut.pcx"), 0u);
  EXPECT_EQ(pcxPictureSize("data\\missing.pcx"), 0u);
}

TEST_F(LoadPcx, ScreenLoadAndCount) {
  allocScreenBuffer(29);
  Bytes body;
  for (int i = 0; i < 1000; ++i) body.push_back(static_cast<std::uint8_t>(1 + i % 100));
  // A thousand runs of 63 zeros join the 1000 literals, which are all non-zero, to make the 64000
  // pixels of a 320x200 screen. The expected count of 1000 thus leaves zero pixels out.
  for (int i = 0; i < 63000 / 63; ++i) body.insert(body.end(), {255, 0});
  const Bytes p8 = testPalette8();
  pcxtest::writeFile("data/count.pcx", pcxtest::pcxFile(body, &p8));
  EXPECT_EQ(loadAndCount("data\\count.pcx", 29), 1000u);
  EXPECT_EQ(Bytes(defaultPalette, defaultPalette + 768), sixBit(p8));
  BufferPool[29][64000 - 1] = 5;  // a failed load keeps what the slot holds
  // The count runs over the old picture with its last pixel now 5, hence 1000 + 1. The successful
  // load below sets that pixel back to 0.
  EXPECT_EQ(loadAndCount("data\\missing.pcx", 29), 1001u);
  EXPECT_EQ(loadPcxScreen("data\\count.pcx", BufferPool[29]), 0);
  EXPECT_EQ(BufferPool[29][64000 - 1], 0);
  freeScreenBuffer(29);
}

TEST(PcxCorpus, MatchesTheReferenceDecoder) {
  const auto pictures = corpus::listed("pcx");
  ASSERT_FALSE(pictures.empty()) << "the corpus manifest lists no pictures";
  for (const std::string& f : pictures) ASSERT_TRUE(corpus::present(f)) << "corpus file missing: " << f;
  if (!pcxtest::referenceDecode((corpus::dir() / pictures.front()).string())) GTEST_SKIP() << "no reference decoder";
  pcxtest::ScratchDir dir{"corpus"};
  int files = 0;
  for (const std::string& listed : pictures) {
    const fs::directory_entry entry(corpus::dir() / listed);
    ++files;
    const std::string name = entry.path().filename().string();
    const auto ref = pcxtest::referenceDecode(entry.path().string());
    ASSERT_TRUE(ref) << name;
    fs::copy_file(entry.path(), "data/" + name);
    // The buffer is exactly width * height bytes: a write past it is an AddressSanitizer error.
    Bytes pixels(static_cast<std::size_t>(ref->width) * ref->height, 0);
    Bytes palette(768, 0);
    ASSERT_EQ(loadPcx(("data\\" + name).c_str(), pixels.data(), palette.data(), ref->width, ref->height), 0);
    EXPECT_EQ(pcxPaletteFound, 1u) << name;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        // The loader's palette has six bits per component and the reference eight, so both are
        // brought to the same widened form: a reference 131 is cut to 32 and widened to 130, as
        // the loader's own 32 is.
        const std::uint8_t six = palette[pixels[i] * 3 + c];
        mismatches += static_cast<std::uint8_t>((six << 2) | (six >> 4)) != pcxtest::throughDac(ref->rgb[i * 3 + c]);
      }
    EXPECT_EQ(mismatches, 0u) << name;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
