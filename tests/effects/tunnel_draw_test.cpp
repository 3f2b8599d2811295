#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/random.h"
#include "effects/tunnel.h"

namespace {

class TunnelDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = tunnelMap;
    tunnelMap = map.data();
    for (int i = 0; i < 65536; ++i) texture[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 13);
    textureFrame = 0;
    textureScroll = 0;
  }
  void TearDown() override { tunnelMap = saved; }
  std::vector<std::uint16_t> map = std::vector<std::uint16_t>(640 * 400);
  std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(64000);
  std::uint16_t* saved = nullptr;
};

// Each screen pixel reads the map word at (windowX + x, windowY + y), whatever the window.
TEST_F(TunnelDraw, CopiesTheWindowOfTheMap) {
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) map[y * 640 + x] = static_cast<std::uint16_t>(y * 640 + x);
  struct Window {
    int x, y;
  };
  for (Window w : {Window{0, 0}, Window{320, 200}, Window{17, 133}}) {
    windowX = w.x;
    windowY = w.y;
    drawTunnel(texture.data(), frame.data());
    for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 199}, std::pair{319, 199}, std::pair{100, 50}}) {
      const auto word = static_cast<std::uint16_t>((w.y + y) * 640 + w.x + x);
      EXPECT_EQ(frame[y * 320 + x], texture[word]) << w.x << "," << w.y << " at " << x << "," << y;
    }
  }
}

// First frame: frame 1, scroll 254, shift 65,025. The column's carry lifts the row by one.
TEST_F(TunnelDraw, ShiftTurnsAndStreamsTheTextureWithTheColumnCarry) {
  struct Case {
    std::uint16_t word;
    std::uint8_t frame, scroll;
    int texel;
  };
  const Case cases[] = {
      {0x02FF, 1, 254, 256},              // radial 2, angle 255: row 1, column 0
      {0x02FE, 1, 254, 255},              // no carry: row 0, column 255
      {0x0000, 1, 254, 254 * 256 + 1},
      {0x1234, 0, 0, 0x1234},
      {0xFFFF, 0, 2, 0x01FF},             // the row wraps modulo 256
  };
  windowX = 5;
  windowY = 7;
  for (const Case& c : cases) {
    map[7 * 640 + 5] = c.word;
    textureFrame = c.frame;
    textureScroll = c.scroll;
    drawTunnel(texture.data(), frame.data());
    EXPECT_EQ(frame[0], texture[c.texel]) << std::hex << c.word;
  }
}

TEST(TunnelWindow, TruncatesThePathPositionAndStaysInsideTheMap) {
  struct Case {
    float px, py;
    std::int32_t wx, wy;
  };
  const Case cases[] = {{159.9f, 99.99f, 159, 99}, {0.5f, 0.5f, 0, 0},   {-0.7f, -3.0f, 0, 0},
                        {320.0f, 200.0f, 320, 200}, {331.2f, 212.5f, 320, 200}, {std::nanf(""), 5.5f, 0, 5},
                        {1e20f, -1e20f, 320, 0}};
  for (const Case& c : cases) {
    tunnelPath.positionX = c.px;
    tunnelPath.positionY = c.py;
    placeTunnelWindow();
    EXPECT_EQ(windowX, c.wx) << c.px;
    EXPECT_EQ(windowY, c.wy) << c.py;
  }
}

// Forty keys from two draws each (x first), looped from key 0 to key 39, every step a thirtieth of
// the way to the next key, and the path started on keys 0 and 1.
TEST(TunnelPath, RandomKeysLoopedAndStarted) {
  RandomState = 12345;
  std::vector<float> xs, ys;
  for (int i = 0; i < 40; ++i) {
    xs.push_back(static_cast<float>(nextRandom() % 320));
    ys.push_back(static_cast<float>(nextRandom() % 200));
  }
  RandomState = 12345;
  buildTunnelPath();
  ASSERT_EQ(tunnelPath.keyCount, 40);
  EXPECT_EQ(tunnelPath.key(0).kind, keyLoopStart);
  EXPECT_EQ(tunnelPath.key(39).kind, keyLoopEnd);
  EXPECT_EQ(tunnelPath.key(20).kind, keyNormal);
  for (int i = 0; i < 40; ++i) {
    const int n = (i + 1) % 40;
    const PathKey& k = tunnelPath.key(i);
    EXPECT_EQ(k.x, xs[i]);
    EXPECT_EQ(k.y, ys[i]);
    EXPECT_EQ(k.duration, 30.0f);
    EXPECT_EQ(k.divisorStep, 0.0f);
    EXPECT_EQ(k.stepX, (xs[n] - xs[i]) / 30.0f) << i;
    EXPECT_EQ(k.stepY, (ys[n] - ys[i]) / 30.0f) << i;
  }
  EXPECT_EQ(tunnelPath.status, pathStarted);
  EXPECT_EQ(tunnelPath.positionX, xs[0]);
  EXPECT_EQ(tunnelPath.targetY, ys[1]);

  // A loop never finishes, and the window it gives stays inside the map.
  for (int s = 0; s < 40 * 31 * 3; ++s) {
    tunnelPath.step();
    ASSERT_TRUE(tunnelPath.status == pathRunning || tunnelPath.status == pathKeyChanged) << s;
    placeTunnelWindow();
    ASSERT_GE(windowX, 0);
    ASSERT_LE(windowX, 320);
    ASSERT_GE(windowY, 0);
    ASSERT_LE(windowY, 200);
  }
}

// Built again from the same draws (a second show in one process), the path is the same one.
TEST(TunnelPath, BuildingAgainGivesTheSamePath) {
  auto build = [] {
    RandomState = 777;
    buildTunnelPath();
    std::vector<float> trace;
    for (int i = 0; i < 40; ++i) {
      const PathKey& k = tunnelPath.key(i);
      trace.insert(trace.end(), {k.x, k.y, k.duration, k.stepX, k.stepY});
    }
    for (int s = 0; s < 40 * 31; ++s) {
      tunnelPath.step();
      trace.insert(trace.end(), {tunnelPath.positionX, tunnelPath.positionY});
    }
    return trace;
  };
  const std::vector<float> first = build();
  EXPECT_EQ(build(), first);
}

}  // namespace
