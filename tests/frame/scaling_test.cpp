// The rule that scales the window with the screen's resolution.
#include "controls/scaling.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(Scaling, FontWithResolutionPlacementsWithTextHeight) {
  EXPECT_EQ(ScaleFontHeight(-11, 96), -11);
  EXPECT_EQ(ScaleFontHeight(-11, 120), -14);  // 13.75 rounds away from zero
  EXPECT_EQ(ScaleFontHeight(-11, 144), -17);  // 16.5
  EXPECT_EQ(ScaleFontHeight(14, 192), 28);
  EXPECT_EQ(ScaleByTextHeight(316, 13), 316);
  EXPECT_EQ(ScaleByTextHeight(316, 16), 389);  // 388.9
  EXPECT_EQ(ScaleByTextHeight(333, 20), 512);  // 512.3
  EXPECT_EQ(ScaleByTextHeight(53, 26), 106);
  EXPECT_EQ(ScaleByTextHeight(-6, 16), -7);  // -7.38
  EXPECT_EQ(MulDivRound(5, 1, 2), 3);
  EXPECT_EQ(MulDivRound(-5, 1, 2), -3);
  EXPECT_EQ(MulDivRound(1, 1, 0), -1);
}

}  // namespace
}  // namespace controls
