/*
 * Scales fonts and placements through one rounded 64-bit division, so the intermediate product
 * cannot overflow.
 */
#include "controls/scaling.h"

#include <cstdint>

namespace controls {

int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t n = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -static_cast<std::int64_t>(c) : c) / 2;
  const bool negative = (n < 0) != (c < 0);
  // Rounds on magnitudes, sign restored afterwards: -14 * 120 / 96 becomes (1680 + 48) / 96 = 18,
  // returned as -18.
  const std::int64_t q = ((n < 0 ? -n : n) + half) / (c < 0 ? -static_cast<std::int64_t>(c) : c);
  return static_cast<int>(negative ? -q : q);
}

int ScaleFontHeight(int height, int dpi) { return MulDivRound(height, dpi, kDesignDpi); }

int ScaleByTextHeight(int px, int textHeight) { return MulDivRound(px, textHeight, kDesignTextHeight); }

}  // namespace controls
