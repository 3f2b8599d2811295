// The window's CPU drawing path keeps what it drew and redoes only the rows a new picture changed
// (host/sdl/redraw.h). Whatever mix of source rows a change touches, the window must then hold
// exactly what drawing the new picture whole gives, in every scaling mode and at sizes where
// output rows mix two source rows (sharp, stretch) or repeat one (integer).
#include "host/sdl/redraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using host::PictureScaler;
using host::Scaling;
using host::sdl::Redraw;

struct Window {
  int w, h;
  std::vector<std::uint32_t> pixels;
  Window(int width, int height) : w(width), h(height), pixels(static_cast<std::size_t>(width) * height, 0) {}
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(pixels.data()); }
  std::size_t pitch() const { return sizeof(std::uint32_t) * w; }
};

// What the window does at a present: clear when whole, then the planned rows.
void present(const PictureScaler& scaler, bool whole, Window& window) {
  const Redraw plan = host::sdl::planRedraw(scaler, whole);
  if (plan.whole) std::fill(window.pixels.begin(), window.pixels.end(), 0);
  ASSERT_EQ(plan.rows.size(), plan.screen.size());
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const host::RowSpan& s = plan.rows[i];
    const host::PixelRect& to = plan.screen[i];
    EXPECT_EQ(to.x, scaler.rect().x);
    EXPECT_EQ(to.w, scaler.rect().w);
    EXPECT_EQ(to.y, scaler.rect().y + s.first);
    EXPECT_EQ(to.h, s.last - s.first);
    host::sdl::drawRows(scaler, s, window.bytes(), window.pitch());
  }
}

std::vector<std::uint8_t> randomPicture(std::mt19937& rng) {
  std::vector<std::uint8_t> rgb(host::kDisplayBytes * 3);
  for (auto& c : rgb) c = static_cast<std::uint8_t>(rng());
  return rgb;
}

void changeRow(std::vector<std::uint8_t>& rgb, int row, std::mt19937& rng) {
  const std::size_t x = rng() % host::kDisplayWidth;
  rgb[(static_cast<std::size_t>(row) * host::kDisplayWidth + x) * 3 + rng() % 3] ^= 0x5A;
}

struct Change {
  const char* name;
  std::vector<int> rows;  // source rows touched; -1: every row
};

const std::vector<Change> kChanges = {
    {"nothing", {}},
    {"the first row", {0}},
    {"the last row", {199}},
    {"one row inside", {97}},
    {"two neighbours", {50, 51}},
    {"rows two apart", {60, 62}},
    {"first and last", {0, 199}},
    {"a band", {120, 121, 122, 123, 124, 125, 126}},
    {"scattered", {3, 17, 18, 64, 133, 198}},
    {"every row", {-1}},
};

struct Mode {
  Scaling scaling;
  int w, h;
};

const std::vector<Mode> kModes = {
    {Scaling::Sharp, 1000, 700},    // rows mix at the edges of source rows
    {Scaling::Sharp, 1280, 960},    // a whole multiple: no mixing
    {Scaling::Sharp, 333, 211},     // about the picture's own size
    {Scaling::Integer, 1280, 960},  // blocks, centred with black around
    {Scaling::Integer, 1003, 1001},
    {Scaling::Stretch, 1000, 700},
    {Scaling::Stretch, 640, 257},
};

std::string modeName(const Mode& m) {
  const char* names[] = {"sharp", "integer", "stretch"};
  return std::string(names[static_cast<int>(m.scaling)]) + " " + std::to_string(m.w) + "x" + std::to_string(m.h);
}

TEST(WindowRedraw, ChangedRowsOnlyGiveTheWholePictureAfterAnyMixOfChanges) {
  for (const Mode& mode : kModes) {
    std::mt19937 rng(7);
    PictureScaler running;
    running.configure(mode.scaling, mode.w, mode.h);
    Window partial(mode.w, mode.h);
    auto rgb = randomPicture(rng);
    running.update(rgb.data());
    present(running, true, partial);  // the first picture is drawn whole
    // Each change in turn, then all of them again in reverse, so changes land on rows changed before.
    std::vector<const Change*> order;
    for (const Change& c : kChanges) order.push_back(&c);
    for (auto it = kChanges.rbegin(); it != kChanges.rend(); ++it) order.push_back(&*it);
    for (const Change* change : order) {
      for (int row : change->rows) {
        if (row < 0) {
          for (int r = 0; r < host::kDisplayHeight; ++r) changeRow(rgb, r, rng);
        } else {
          changeRow(rgb, row, rng);
        }
      }
      const auto& spans = running.update(rgb.data());
      if (change->rows.empty()) {
        EXPECT_TRUE(spans.empty()) << modeName(mode);
      }
      present(running, false, partial);

      PictureScaler fresh;
      fresh.configure(mode.scaling, mode.w, mode.h);
      fresh.update(rgb.data());
      Window whole(mode.w, mode.h);
      present(fresh, true, whole);
      ASSERT_TRUE(partial.pixels == whole.pixels) << modeName(mode) << ", after " << change->name;
    }
  }
}

TEST(WindowRedraw, AWholeRedrawCoversThePictureAndClearsAroundIt) {
  for (const Mode& mode : kModes) {
    PictureScaler scaler;
    scaler.configure(mode.scaling, mode.w, mode.h);
    std::mt19937 rng(9);
    const auto rgb = randomPicture(rng);
    scaler.update(rgb.data());
    const Redraw plan = host::sdl::planRedraw(scaler, true);
    EXPECT_TRUE(plan.whole);
    ASSERT_EQ(plan.rows.size(), 1u) << modeName(mode);
    EXPECT_EQ(plan.rows[0].first, 0);
    EXPECT_EQ(plan.rows[0].last, scaler.rect().h);
    Window window(mode.w, mode.h);
    std::fill(window.pixels.begin(), window.pixels.end(), 0xFFFFFFu);  // what a bigger picture left
    present(scaler, true, window);
    const host::PixelRect& r = scaler.rect();
    for (int y = 0; y < mode.h; ++y)
      for (int x = 0; x < mode.w; ++x) {
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        if (!inside) {
          ASSERT_EQ(window.pixels[static_cast<std::size_t>(y) * mode.w + x], 0u) << modeName(mode);
        }
      }
  }
}

}  // namespace
