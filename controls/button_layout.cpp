/*
 * Splits a caption into lines by measured width and places a glyph and those lines as one centred
 * block. A caller ties the steps together: CaptionWidth gives the width WrapWords can break to,
 * the resulting lines are measured outside, and LayoutBlock turns those widths into rectangles.
 * Nothing is kept between calls.
 */
#include "controls/button_layout.h"

#include <algorithm>

namespace controls {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

size_t SkipBlanks(std::wstring_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

size_t WordEnd(std::wstring_view s, size_t i) {
  while (i < s.size() && !IsBlank(s[i])) ++i;
  return i;
}

}  // namespace

std::vector<std::wstring_view> WrapWords(std::wstring_view text, int maxWidth, const MeasureText& measure) {
  std::vector<std::wstring_view> lines;
  size_t pos = SkipBlanks(text, 0);
  while (pos < text.size()) {
    // Every line takes at least one word, so a word wider than the space still advances.
    size_t end = WordEnd(text, pos);
    for (;;) {
      size_t next = SkipBlanks(text, end);
      if (next >= text.size()) break;
      size_t candidate = WordEnd(text, next);
      // Measures the whole line with the next word rather than adding word widths, so the blanks
      // between them count too.
      if (measure(text.substr(pos, candidate - pos)) > maxWidth) break;
      end = candidate;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = SkipBlanks(text, end);
  }
  return lines;
}

int CaptionWidth(const Rect& inner, Size glyph, int gap) {
  int used = glyph.width > 0 ? glyph.width + gap : 0;
  // With inner 100 wide, a glyph of 24 and a gap of 6 this leaves 70; a glyph too wide for inner
  // leaves 0, never a negative width.
  return std::max(0, inner.Width() - used);
}

ButtonBlock LayoutBlock(const Rect& inner, Size glyph, int gap, const std::vector<int>& lineWidths, int lineHeight) {
  int textWidth = lineWidths.empty() ? 0 : *std::max_element(lineWidths.begin(), lineWidths.end());
  bool hasGlyph = glyph.width > 0 && glyph.height > 0;
  int glyphPart = hasGlyph ? glyph.width + (textWidth > 0 ? gap : 0) : 0;
  int blockWidth = glyphPart + textWidth;
  // An overwide block keeps its left edge in the inner area so the glyph stays in view.
  int left = std::max(inner.left, inner.left + (inner.Width() - blockWidth) / 2);

  ButtonBlock block;
  if (hasGlyph) {
    int top = inner.top + (inner.Height() - glyph.height) / 2;
    block.glyph = {left, top, left + glyph.width, top + glyph.height};
  }
  int column = left + glyphPart;
  int textHeight = static_cast<int>(lineWidths.size()) * lineHeight;
  int top = inner.top + (inner.Height() - textHeight) / 2;
  for (int w : lineWidths) {
    int x = column + (textWidth - w) / 2;
    block.lines.push_back({x, top, x + w, top + lineHeight});
    top += lineHeight;
  }
  return block;
}

}  // namespace controls
