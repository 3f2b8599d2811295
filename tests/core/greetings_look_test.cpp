// The greetings as a viewer sees them: a lit screen at every moment of the phase, before a quarter's
// name comes, while it shows and after the flasher has smeared it, with the names the brightest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "show_run.h"

namespace ts = testing_support;

namespace {

// Rec. 709 luma of an 8-bit pixel.
double luma(const std::uint8_t* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

TEST(GreetingsLook, AQuarterOfTheScreenIsLitThroughTheWholePhase) {
  const ts::ShowRun timing = ts::runShow({});
  const double from = timing.at("greetings"), to = timing.at("end-picture");
  ASSERT_FALSE(std::isnan(from) || std::isnan(to)) << timing.result.err;
  // Every second of the phase, its first and last frames too.
  std::vector<double> times = {from + 2 * ts::kFrame};
  for (double t = std::ceil(from); t < to - ts::kFrame; t += 1.0) times.push_back(t);
  times.push_back(to - 2 * ts::kFrame);
  std::string list;
  for (double t : times) list += (list.empty() ? "" : ",") + std::to_string(t);
  const ts::ShowRun run = ts::runShow({"--snap", list});
  ASSERT_EQ(run.result.status, 75) << run.result.err;

  for (double t : times) {
    const ts::Image shot = ts::readPng(run.snapDir + "/" + ts::snapName(std::stod(std::to_string(t))));
    ASSERT_TRUE(shot.ok()) << "no snapshot at " << t;
    long lit = 0;
    double brightest = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const double l = luma(shot.px(x, y));
        lit += l > 24;
        brightest = std::max(brightest, l);
      }
    const long pixels = long(shot.width) * shot.height;
    EXPECT_GE(lit * 4, pixels) << "at " << t << " s only " << 100 * lit / pixels << " % of the screen is lit";
    EXPECT_GT(brightest, 200) << "no bright name on screen at " << t << " s";
  }
}

}  // namespace
