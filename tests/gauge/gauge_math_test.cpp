/*
 * Pins down the gauge's arithmetic: the percentage it shows, the width of its filled part and the
 * place of its text. The tests are tables of inputs and exact results, many chosen where rounding
 * shows. Fractions are cut off toward zero, and a few quotients fall just short of a whole number
 * and lose one. Nothing is clamped to the range, and an empty range gives 0. Results need 64 bits,
 * because the full 32-bit range is allowed as input.
 */
#include "controls/gauge_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace controls {
namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

struct PercentCase {
  int32_t value, min, max;
  int64_t percent;
};

// Values where the 64-bit quotient lands just below the integer: x87 shows one less.
TEST(GaugePercent, ExtendedPrecisionCases) {
  // The values 29, 57 and 58 guard against plain double arithmetic, where 0.29 * 100 is
  // 28.999999999999996 and would show 28. In the last row the value is 4294967295 above the
  // minimum in a range of 1, hence 429496729500.
  const PercentCase cases[] = {
      {37, 0, 100, 37},
      {53, 0, 100, 52},
      {59, 0, 100, 58},
      {29, 0, 100, 29},
      {57, 0, 100, 57},
      {58, 0, 100, 58},
      {1, 0, 3, 33},
      {2, 0, 3, 66},
      {100, 0, 100, 100},
      {0, 0, 100, 0},
      {99, 0, 100, 99},
      {1, 0, 1, 100},
      {-5, 0, -5, 100},
      {kMin32, 0, kMin32, 100},
      {-1, 0, -1, 100},
      {0, 0, 0, 0},
      {7, 7, 7, 0},
      {kMax32, kMax32, kMax32, 0},
      {-5, 0, 10, -50},
      {-10, 0, -5, 200},
      {1, 0, -3, -33},
      {kMax32, kMin32, kMax32, 100},
      {0, kMin32, kMax32, 50},
      {kMin32, kMin32, kMax32, 0},
      {kMin32, 0, 1, -214748364800},
      {kMax32, 0, 1, 214748364700},
      {kMax32, kMin32, kMin32 + 1, 429496729500},
  };
  for (const PercentCase& c : cases) {
    EXPECT_EQ(GaugePercent(c.value, c.min, c.max), c.percent) << c.value << " in " << c.min << ".." << c.max;
  }
}

TEST(GaugePercent, EveryValueOfAHundredShowsItselfButTwo) {
  for (int32_t v = 0; v <= 100; ++v) {
    const int64_t expected = v == 53 ? 52 : v == 59 ? 58 : v;
    EXPECT_EQ(GaugePercent(v, 0, 100), expected) << v;
  }
}

struct WidthCase {
  int32_t value, min, max, bar;
  int64_t width;
};

TEST(GaugeFillWidth, Cases) {
  // Half pixels are dropped on either side of zero: 50 of 100 on 653 px is 326.5 and gives 326,
  // and -5 of 10 gives -326. The last two rows multiply 32-bit extremes, which only a 64-bit
  // result can hold.
  const WidthCase cases[] = {
      // q is the double just below 1/3: 653/3 = 217.67 but 657/3 = 219 comes out 218.
      {1, 0, 3, 653, 217},
      {1, 0, 3, 657, 218},
      {2, 0, 3, 657, 437},
      {3, 0, 3, 657, 657},
      {0, 0, 100, 653, 0},
      {50, 0, 100, 653, 326},
      {100, 0, 100, 653, 653},
      {37, 0, 100, 653, 241},
      {-5, 0, -5, 653, 653},
      {kMin32, 0, kMin32, 653, 653},  // a negative maximum fills the bar
      {5, 5, 5, 653, 0},
      {0, 0, 0, 653, 0},
      {-5, 0, 10, 653, -326},
      {1, 0, 3, 0, 0},
      {1, 0, 3, -657, -218},
      {kMax32, 0, 1, kMax32, 4611686014132420609},
      {kMin32, 0, 1, kMax32, -4611686016279904256},
  };
  for (const WidthCase& c : cases) {
    EXPECT_EQ(GaugeFillWidth(c.value, c.min, c.max, c.bar), c.width)
        << c.value << " in " << c.min << ".." << c.max << " on " << c.bar;
  }
}

// Each size is halved before subtracting, so text 401 px wide starts where 400 px does. An odd
// font height of either sign lifts the text by one pixel: -19 gives 31 - 11 - 1 = 19, while -20
// gives 20.
TEST(GaugeTextOrigin, CentresByTruncatingHalvesAndLiftsOddFonts) {
  struct Case {
    int w, h, tw, th, font;
    TextOrigin at;
  } const cases[] = {
      {655, 63, 400, 22, -19, {127, 19}},  // 327 - 200, 31 - 11 - 1
      {655, 63, 401, 23, -19, {127, 19}},  // 327 - 200, 31 - 11 - 1
      {655, 63, 400, 22, -20, {127, 20}},  {656, 64, 400, 22, 19, {128, 20}},
      {100, 20, 301, 22, -19, {-100, -2}},  // wider than the control: cut at both sides
      {0, 0, 0, 0, -18, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GaugeTextOrigin(c.w, c.h, c.tw, c.th, c.font), c.at) << c.w << "x" << c.h << " " << c.tw;
  }
}

}  // namespace
}  // namespace controls
