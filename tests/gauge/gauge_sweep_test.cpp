// Compares the exact integer arithmetic with the x87 itself: on x86-64 Linux, long double is
// the 80-bit format and the FPU runs at its full 64-bit precision.
#include "controls/gauge_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// With a long double of another precision the reference would round differently and report
// mismatches that are not there.
static_assert(LDBL_MANT_DIG == 64, "the reference needs the x87 extended format");

namespace controls {
namespace {

// Divides, multiplies by 100 and truncates towards zero, rounding to 64 bits after each operation.
// An empty range gives 0 instead of a division by zero.
int64_t ReferencePercent(int32_t value, int32_t min, int32_t max) {
  // Widened before subtracting: from the lowest to the highest int32_t the range is 4294967295,
  // which 32 bits cannot hold as a signed number.
  const int64_t b = int64_t{max} - min;
  if (b == 0) return 0;
  // volatile makes the rounded quotient a stored value, so the division and the multiplication
  // cannot be merged into one step.
  const volatile long double q = static_cast<long double>(int64_t{value} - min) / static_cast<long double>(b);
  const volatile long double p = q * 100.0L;
  return static_cast<int64_t>(std::trunc(p));
}

// Unlike the percentage, the quotient is narrowed to double before it is multiplied. For 1 of 3
// and a bar of 657 that gives 218, not 219.
int64_t ReferenceWidth(int32_t value, int32_t min, int32_t max, int32_t bar) {
  const int64_t b = int64_t{max} - min;
  if (b == 0) return 0;
  const volatile long double q = static_cast<long double>(int64_t{value} - min) / static_cast<long double>(b);
  const volatile double qd = static_cast<double>(q);
  const volatile long double w = static_cast<long double>(bar) * static_cast<long double>(qd);
  return static_cast<int64_t>(std::trunc(w));
}

// 653 and 657 are the insides of controls 655 and 659 pixels wide; 1 and 2147483647 are the ends
// of the positive range.
constexpr int32_t kBars[] = {653, 657, 1, 1021, 2147483647};

// Stops at the first few mismatches so a broken build does not print millions of lines.
struct Mismatches {
  int count = 0;
  // Counts each mismatch but prints the first ten. The inputs serve the message alone, and
  // percentage checks pass 0 as the bar.
  bool Check(int64_t got, int64_t want, int32_t value, int32_t min, int32_t max, int32_t bar) {
    if (got == want) return true;
    if (++count <= 10) {
      ADD_FAILURE() << "value " << value << " min " << min << " max " << max << " bar " << bar << ": got " << got
                    << ", x87 " << want;
    }
    return false;
  }
};

// Values above the maximum are included, so the arithmetic is compared beyond a full bar too: 2000
// of 1 is 200000%.
TEST(GaugeSweep, EveryValueUpTo2000OfEveryMaximumUpTo2000) {
  Mismatches m;
  for (int32_t max = 1; max <= 2000; ++max) {
    for (int32_t value = 0; value <= 2000; ++value) {
      m.Check(GaugePercent(value, 0, max), ReferencePercent(value, 0, max), value, 0, max, 0);
      m.Check(GaugeFillWidth(value, 0, max, 653), ReferenceWidth(value, 0, max, 653), value, 0, max, 653);
    }
  }
  EXPECT_EQ(m.count, 0);
}

TEST(GaugeSweep, RandomPairsWithNegativesAndExtremes) {
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  const int32_t special[] = {kMin32, kMin32 + 1, -2, -1, 0, 1, 2, kMax32 - 1, kMax32, 3, 100, -100};
  // The fixed seed repeats the same draws on each run with the same standard library, so a
  // mismatch can be reproduced.
  std::mt19937 rng(20240531);
  std::uniform_int_distribution<int32_t> any(kMin32, kMax32);
  std::uniform_int_distribution<int32_t> small(-70000, 70000);
  std::uniform_int_distribution<int> pick(0, 9);
  // One draw in ten is a special value, two are small numbers and seven come from the full range.
  auto draw = [&]() -> int32_t {
    switch (pick(rng)) {
      case 0:
        return special[static_cast<size_t>(rng() % std::size(special))];
      case 1:
      case 2:
        return small(rng);
      default:
        return any(rng);
    }
  };
  Mismatches m;
  for (int i = 0; i < 3'000'000 && m.count < 10; ++i) {
    const int32_t value = draw(), max = draw();
    // Every eighth round draws a minimum too; the others use 0. Nothing orders the three numbers,
    // so the range may be negative or zero.
    const int32_t min = (i & 7) == 0 ? draw() : 0;
    const int32_t bar = kBars[static_cast<size_t>(i) % std::size(kBars)];
    m.Check(GaugePercent(value, min, max), ReferencePercent(value, min, max), value, min, max, 0);
    m.Check(GaugeFillWidth(value, min, max, bar), ReferenceWidth(value, min, max, bar), value, min, max, bar);
  }
  // Pairs each special value with each other one and itself. In the last two checks b is the
  // minimum against an extreme maximum; where the two are equal, the range is zero and the result
  // must be 0.
  for (int32_t a : special) {
    for (int32_t b : special) {
      for (int32_t bar : kBars) {
        m.Check(GaugePercent(a, 0, b), ReferencePercent(a, 0, b), a, 0, b, 0);
        m.Check(GaugeFillWidth(a, 0, b, bar), ReferenceWidth(a, 0, b, bar), a, 0, b, bar);
        m.Check(GaugeFillWidth(a, b, kMax32, bar), ReferenceWidth(a, b, kMax32, bar), a, b, kMax32, bar);
        m.Check(GaugePercent(a, b, kMin32), ReferencePercent(a, b, kMin32), a, b, kMin32, 0);
      }
    }
  }
  EXPECT_EQ(m.count, 0);
}

}  // namespace
}  // namespace controls
