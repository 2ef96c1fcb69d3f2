// The gauge's percentage, filled width and text position. The percentage and the width are
// defined by 80-bit x87 arithmetic (64-bit mantissa); they are computed here with exact integer
// arithmetic and round-to-nearest-even, so the result is the same on every compiler and under
// every FPU control word (MSVC's long double is a double; Windows may run the x87 at 53 bits).
#pragma once

#include <cstdint>

namespace controls {

// trunc(ext(ext(a / b) * 100)) with a = value - min, b = max - min, where ext() rounds to a
// 64-bit mantissa. 0 when max == min (nothing is divided). Negative when the quotient is.
int64_t GaugePercent(int32_t value, int32_t min, int32_t max);

// trunc(ext(barWidth * dbl(ext(a / b)))), dbl() rounding to a 53-bit double: the quotient is
// stored to a double before the extended product. 0 when max == min. barWidth is the bar area's
// width, the control's width less the 1-pixel outline on both sides.
int64_t GaugeFillWidth(int32_t value, int32_t min, int32_t max, int32_t barWidth);

struct TextOrigin {
  int left = 0;
  int top = 0;
  bool operator==(const TextOrigin&) const = default;
};

// Top-left corner of a text of textWidth x textHeight centred on a width x height control:
// both halves truncate toward zero, and an odd font height (either sign) lifts the text by one
// pixel. A text wider than the control gets a negative left and is cut by the control's edges.
TextOrigin GaugeTextOrigin(int width, int height, int textWidth, int textHeight, int fontHeight);

}  // namespace controls
