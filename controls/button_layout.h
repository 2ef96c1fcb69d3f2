// Geometry and animation of the skinned speed button, kept free of Win32 so it is tested natively.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "controls/geometry.h"

namespace controls {

// Breaks text between words so each line fits maxWidth. Blanks inside a line are kept as
// written; the blanks at a break are dropped. A word wider than maxWidth gets a line of its own
// and overflows rather than being split. The views point into text.
std::vector<std::wstring_view> WrapWords(std::wstring_view text, int maxWidth, const MeasureText& measure);

struct ButtonBlock {
  Rect glyph;               // empty when there is no glyph
  std::vector<Rect> lines;  // one per caption line, top to bottom
};

// Glyph and caption as one block centred in inner, the glyph left of the text with gap pixels
// between; glyph and text are each centred vertically and each line is centred in the text
// column. lineWidths are the measured widths of the wrapped lines.
ButtonBlock LayoutBlock(const Rect& inner, Size glyph, int gap, const std::vector<int>& lineWidths,
                        int lineHeight);

// Width left for the caption beside the glyph.
int CaptionWidth(const Rect& inner, Size glyph, int gap);

// The hover cross-fade: the blend factor moves by one fifth per tick toward its target.
// Counted in whole steps so five ticks land exactly on 0 or 1.
class FadeStepper {
 public:
  static constexpr int kSteps = 5;

  // Aims at 1 (hovered image) or 0 (normal image); returns whether ticks are needed.
  bool SetTarget(bool hovered);
  // Moves one step toward the target; returns true once the target is reached.
  bool Tick();
  bool Done() const { return step_ == target_; }
  double Factor() const { return static_cast<double>(step_) / kSteps; }
  // The factor as a constant alpha for blending, 0..255.
  int Alpha() const { return step_ * 255 / kSteps; }

 private:
  int step_ = 0;
  int target_ = 0;
};

}  // namespace controls
