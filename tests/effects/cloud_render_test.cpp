/*
 * Drives the point cloud's drawing steps one at a time and checks each result against numbers
 * worked out by hand. A frame's data goes from the cloud's positions through rotateCloud into its
 * work points, through projectCloud into their screen coordinates, through drawCloud or
 * plotCloudPoint into a 320 by 200 byte layer, and through composeCloudFrame into the frame.
 * PointCloud and MusicSync are globals shared by all the tests, so the fixture resets them, and a
 * test may write the work points itself to start halfway along that path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/tables.h"
#include "effects/cloud.h"
#include "music/state/sync_state.h"

namespace {

class CloudRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TablesBuilt) buildTables();
    const std::vector<std::uint8_t> none(64000, 0);
    buildPointCloud(none.data(), none.data(), 0, 0);
    // Plotted brightness depends on this value (a 5 changes it), so one left over from another
    // test would alter the expected bytes.
    MusicSync.value = 0;
  }
  // A cloud of the given points, as positions.
  void setPoints(std::initializer_list<CloudPoint> points) {
    // The lit bytes only make buildPointCloud create the right number of points; the positions it
    // derives from them are overwritten below.
    std::vector<std::uint8_t> lit(64000, 0);
    for (std::size_t i = 0; i < points.size(); ++i) lit[i] = 1;
    buildPointCloud(lit.data(), lit.data(), static_cast<std::uint32_t>(points.size()),
                    static_cast<std::uint32_t>(points.size()));
    std::uint32_t i = 0;
    for (const CloudPoint& p : points) PointCloud.positions[i++] = p;
  }
  // Angles are bytes with 256 steps to a turn: 64 is a quarter turn, 128 a half.
  void setAngles(std::uint8_t x, std::uint8_t y, std::uint8_t z) {
    PointCloud.angleX = x;
    PointCloud.angleY = y;
    PointCloud.angleZ = z;
  }
  // Sets the screen position directly, bypassing rotation and projection, so that plotting is
  // tested alone.
  void setScreen(std::int32_t x, std::int32_t y) {
    setPoints({{0, 0, 0, 0, 0}});
    PointCloud.work[0].screenX = x;
    PointCloud.work[0].screenY = y;
  }
  std::vector<std::uint8_t> layer = std::vector<std::uint8_t>(64000, 0);
};

// Quarter turns make the order of the three rotations visible: x first, then y, then z.
TEST_F(CloudRender, RotatesAboutXThenYThenZ) {
  struct Case {
    std::uint8_t ax, ay, az;
    float in[3], out[3];
  };
  // In the {64, 64, 0} case the x turn takes (0,1,0) to (0,0,1) and the y turn takes that to
  // (1,0,0); with y first the result would be (0,0,1).
  const Case cases[] = {
      {0, 0, 0, {3, -4, 5}, {3, -4, 5}},
      {64, 0, 0, {0, 1, 0}, {0, 0, 1}},
      {0, 64, 0, {1, 0, 0}, {0, 0, -1}},
      {0, 0, 64, {1, 0, 0}, {0, 1, 0}},
      {64, 64, 0, {0, 1, 0}, {1, 0, 0}},
      {64, 64, 64, {0, 1, 0}, {0, 1, 0}},
      {128, 0, 0, {2, 3, 4}, {2, -3, -4}},
  };
  for (const Case& c : cases) {
    setPoints({{c.in[0], c.in[1], c.in[2], 0, 0}});
    setAngles(c.ax, c.ay, c.az);
    rotateCloud();
    const CloudPoint& w = PointCloud.work[0];
    EXPECT_NEAR(w.x, c.out[0], 1e-5) << int(c.ax) << " " << int(c.ay) << " " << int(c.az);
    EXPECT_NEAR(w.y, c.out[1], 1e-5) << int(c.ax) << " " << int(c.ay) << " " << int(c.az);
    EXPECT_NEAR(w.z, c.out[2], 1e-5) << int(c.ax) << " " << int(c.ay) << " " << int(c.az);
  }
  // A zero angle is skipped, not applied with cos 1 and sin 0: -0 keeps its sign.
  setPoints({{-0.0f, -0.0f, -0.0f, 0, 0}});
  setAngles(0, 0, 0);
  rotateCloud();
  // Minus zero compares equal to zero, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(PointCloud.work[0].y));
  EXPECT_TRUE(std::signbit(PointCloud.work[0].z));
}

TEST_F(CloudRender, ProjectsThroughTheEyeAtDistance1024) {
  struct Case {
    float x, y, z;
    std::int32_t sx, sy;
  };
  const float nan = std::nanf("");
  // Depth is 524 - z. When it is not positive the division is left out: {1, -1, 524} gives 1 * 100
  // + 160 = 260 and 100 + 100 = 200.
  const Case cases[] = {
      {0, 0, 0, 160, 100},
      {524, 262, 0, 260, 50},        // 524 * 100 / 524 + 160, 100 - 262 * 100 / 524
      {-10, 5, -500, 159, 99},       // depth 1024: -0.97 + 160 truncates to 159
      {1, -1, 524, 260, 200},        // on the eye plane: no division
      {1, 1, 1000, 260, 0},          // beyond it
      {1e30f, 0, 0, INT_MIN, 100},   // beyond the 32-bit range
      {-1e30f, 0, 600, INT_MIN, 100},
      {nan, 0, 0, INT_MIN, 100},
      {1, 1, nan, 260, 0},           // zz not a number takes the undivided branch
  };
  // Each point alone, then all in one cloud, where points go through four at a time.
  for (const Case& c : cases) {
    setPoints({{c.x, c.y, c.z, 0, 0}});
    // projectCloud reads the work points, which rotateCloud would normally fill.
    PointCloud.work[0] = PointCloud.positions[0];
    projectCloud();
    EXPECT_EQ(PointCloud.work[0].screenX, c.sx) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(PointCloud.work[0].screenY, c.sy) << c.x << "," << c.y << "," << c.z;
  }
  std::vector<std::uint8_t> lit(64000, 0);
  std::fill(lit.begin(), lit.begin() + std::size(cases), 1);
  // Nine points make two groups of four and one left over, and the first group mixes divided and
  // undivided points.
  buildPointCloud(lit.data(), lit.data(), std::size(cases), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) PointCloud.work[i] = {cases[i].x, cases[i].y, cases[i].z, 0, 0};
  projectCloud();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(PointCloud.work[i].screenX, cases[i].sx) << i;
    EXPECT_EQ(PointCloud.work[i].screenY, cases[i].sy) << i;
  }
}

TEST_F(CloudRender, PlotsPlusShapesOnlyInsideTheBounds) {
  struct Case {
    std::int32_t x, y;
    bool drawn;
  };
  // A centre is accepted for x from 1 to 318 and y from 2 to 197. INT_MIN is what projection
  // yields for unrepresentable coordinates, so it must be rejected too.
  const Case cases[] = {{0, 100, false}, {319, 100, false}, {100, 1, false},   {100, 198, false},
                        {1, 2, true},    {318, 197, true},  {INT_MIN, 5, false}, {5, INT_MIN, false}};
  for (const Case& c : cases) {
    std::fill(layer.begin(), layer.end(), 0);
    setScreen(c.x, c.y);
    plotCloudPoint(0, layer.data());
    const bool any = std::any_of(layer.begin(), layer.end(), [](std::uint8_t b) { return b != 0; });
    EXPECT_EQ(any, c.drawn) << c.x << "," << c.y;
  }
  std::fill(layer.begin(), layer.end(), 0);
  setScreen(1, 2);
  plotCloudPoint(0, layer.data());
  auto at = [&](int x, int y) { return static_cast<int>(layer[y * 320 + x]); };
  EXPECT_EQ(at(1, 2), 130);
  const std::pair<int, int> arms[] = {{1, 1}, {1, 3}, {0, 2}, {2, 2}};
  for (auto [x, y] : arms) EXPECT_EQ(at(x, y), 77);
  EXPECT_EQ(std::count(layer.begin(), layer.end(), 0), 64000 - 5);

  // The layer is not cleared here: the second plus lands on the first.
  MusicSync.value = 5;
  plotCloudPoint(0, layer.data());
  EXPECT_EQ(at(1, 2), 157);
  EXPECT_EQ(at(2, 2), 127);
}

TEST_F(CloudRender, DrawsAboutThreePointsPerTickInIndexOrder) {
  struct Case {
    std::uint32_t tick;
    int drawn;
  };
  // trunc(tick * 3.05), at most the 10 points
  const Case cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 9}, {4, 10}, {0xFFFFFFFFu, 10}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> lit(64000, 0);
    std::fill(lit.begin(), lit.begin() + 10, 1);
    buildPointCloud(lit.data(), lit.data(), 10, 10);
    // Three columns apart, the pluses never overlap, so each centre keeps its own 130.
    for (int i = 0; i < 10; ++i) PointCloud.work[i] = {0, 0, 0, 10 + 3 * i, 100};
    std::fill(layer.begin(), layer.end(), 0);
    drawCloud(c.tick, layer.data());
    int centres = 0;
    for (int i = 0; i < 10; ++i) centres += layer[100 * 320 + 10 + 3 * i] == 130;
    EXPECT_EQ(centres, c.drawn) << c.tick;
    if (c.drawn < 10) {
      EXPECT_EQ(layer[100 * 320 + 10 + 3 * c.drawn], 0) << "points appear in index order";
    }
  }
}

TEST_F(CloudRender, TitleCoversTheLayerExceptWhereItIsZero) {
  // The 99s would show up wherever the frame was left unwritten, even where title and layer are
  // both zero.
  std::vector<std::uint8_t> title(64000, 0), frame(64000, 99);
  for (int i = 0; i < 64000; ++i) layer[i] = static_cast<std::uint8_t>(i % 7);
  title[5] = 200;
  title[63999] = 1;
  composeCloudFrame(layer.data(), title.data(), frame.data());
  EXPECT_EQ(frame[5], 200);
  EXPECT_EQ(frame[63999], 1);
  EXPECT_EQ(frame[6], 6);
  EXPECT_EQ(frame[0], 0);
}

}  // namespace
