#include "controls/gauge_math.h"

#include <bit>

namespace controls {
namespace {

// An unsigned 128-bit integer out of two halves: i686 g++ has no __int128.
struct U128 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

int BitLength(U128 v) { return v.hi ? 128 - std::countl_zero(v.hi) : 64 - std::countl_zero(v.lo); }

// v >> n for 0 < n < 128.
U128 ShiftRight(U128 v, int n) {
  if (n >= 64) return {0, v.hi >> (n - 64)};
  return {v.hi >> n, (v.lo >> n) | (v.hi << (64 - n))};
}

// True when any of the low n bits (0 < n < 128) is set.
bool LowBitsSet(U128 v, int n) {
  if (n >= 64) return v.lo != 0 || (n > 64 && (v.hi << (128 - n)) != 0);
  return (v.lo << (64 - n)) != 0;
}

U128 Multiply(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}

// A non-negative binary floating-point value mant * 2^exp.
struct Float {
  uint64_t mant = 0;
  int exp = 0;
};

// Rounds (v * 2^exp) to `bits` significant bits, ties to even: what the FPU does when it stores
// an exact result at that precision. Exponent range never matters for these magnitudes.
Float Round(U128 v, int exp, int bits) {
  const int length = BitLength(v);
  if (length <= bits) return {v.lo, exp};
  const int drop = length - bits;
  uint64_t mant = ShiftRight(v, drop).lo;
  const int halfBit = drop - 1;
  const bool half = ((halfBit >= 64 ? v.hi >> (halfBit - 64) : v.lo >> halfBit) & 1) != 0;
  const bool sticky = halfBit > 0 && LowBitsSet(v, halfBit);
  if (half && (sticky || (mant & 1))) ++mant;
  if (bits < 64 && mant >> bits) return {mant >> 1, exp + drop + 1};
  if (bits == 64 && mant == 0) return {uint64_t{1} << 63, exp + drop + 1};
  return {mant, exp + drop};
}

// x / y rounded to a 64-bit mantissa, for 0 < x, y < 2^33. The quotient is developed 31 bits
// at a time until it holds at least 66 bits, so bit 0 lies below the rounding bit and can carry
// the remainder's stickiness.
Float Divide(uint64_t x, uint64_t y) {
  U128 q{0, x / y};
  uint64_t r = x % y;
  int exp = 0;
  while (q.hi < 2) {
    const uint64_t shifted = r << 31;
    q = {(q.hi << 31) | (q.lo >> 33), (q.lo << 31) | (shifted / y)};
    r = shifted % y;
    exp -= 31;
  }
  if (r) q.lo |= 1;
  return Round(q, exp, 64);
}

int64_t Truncate(Float f) {
  if (f.exp >= 0) return static_cast<int64_t>(f.mant << f.exp);  // magnitudes stay below 2^63
  if (f.exp <= -64) return 0;
  return static_cast<int64_t>(f.mant >> -f.exp);
}

uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// trunc(ext(factor * round(ext(a / b), quotientBits))) with exact signs; b != 0.
int64_t ScaledQuotient(int64_t a, int64_t b, int64_t factor, int quotientBits) {
  if (a == 0 || factor == 0) return 0;
  Float q = Divide(Magnitude(a), Magnitude(b));
  if (quotientBits < 64) q = Round({0, q.mant}, q.exp, quotientBits);
  const int64_t t = Truncate(Round(Multiply(q.mant, Magnitude(factor)), q.exp, 64));
  const bool negative = ((a < 0) ^ (b < 0) ^ (factor < 0)) != 0;
  return negative ? -t : t;
}

}  // namespace

int64_t GaugePercent(int32_t value, int32_t min, int32_t max) {
  const int64_t b = int64_t{max} - min;
  if (b == 0) return 0;
  return ScaledQuotient(int64_t{value} - min, b, 100, 64);
}

int64_t GaugeFillWidth(int32_t value, int32_t min, int32_t max, int32_t barWidth) {
  const int64_t b = int64_t{max} - min;
  if (b == 0) return 0;
  return ScaledQuotient(int64_t{value} - min, b, barWidth, 53);
}

TextOrigin GaugeTextOrigin(int width, int height, int textWidth, int textHeight, int fontHeight) {
  const int lift = fontHeight % 2 != 0 ? 1 : 0;
  return {width / 2 - textWidth / 2, height / 2 - textHeight / 2 - lift};
}

}  // namespace controls
