// Geometry of the skinned speed button, kept free of Win32 so it is tested natively.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "controls/geometry.h"

namespace controls {

// The skin's big tool button is this high whatever the form's description says, at every
// resolution.
inline constexpr int kSkinButtonHeight = 39;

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
ButtonBlock LayoutBlock(const Rect& inner, Size glyph, int gap, const std::vector<int>& lineWidths, int lineHeight);

// Width left for the caption beside the glyph.
int CaptionWidth(const Rect& inner, Size glyph, int gap);

}  // namespace controls
