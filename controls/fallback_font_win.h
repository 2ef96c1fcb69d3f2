// Text that shows its Hangul whatever the system's code page and font links. Every face the
// program asks for (Arial) lacks Hangul; Windows fills such gaps through font linking only where
// it is configured for that face, which outside Korea it need not be. So the program does it
// itself: each character the requested face has is drawn in that face, every other one in the
// first face that has it of Malgun Gothic, the other Korean faces Windows ships, then any
// installed face with Hangul, at the same character height and weight. Measuring goes through
// the same runs, so centring, ellipsis and line breaks match what is drawn.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "controls/gdi_win.h"
#include "controls/geometry.h"

namespace controls {

// The faces tried for characters the requested face lacks, in order: those of the Korean faces
// Windows ships that are installed, Malgun Gothic first, then every other installed scalable
// face that has Hangul. Looked up once per process.
const std::vector<std::wstring>& HangulFallbackFaces();

// Characters of text the font selected into dc has no glyph for (GetGlyphIndices with
// GGI_MARK_NONEXISTING_GLYPHS): what would show as boxes without a fallback.
std::vector<size_t> MissingGlyphs(HDC dc, std::wstring_view text);

class FallbackFont {
 public:
  struct Run {
    std::wstring_view text;
    HFONT font;
  };

  FallbackFont() = default;
  // As CreateFont takes them: the face, a height (negative: the character height), bold or not.
  FallbackFont(const wchar_t* face, int height, bool bold);
  FallbackFont(FallbackFont&&) noexcept = default;
  FallbackFont& operator=(FallbackFont&&) noexcept = default;

  explicit operator bool() const { return requested_ != nullptr; }
  HFONT Requested() const { return requested_.get(); }
  // The requested face's metrics in dc: the line's height and baseline are its.
  TEXTMETRICW Metrics(HDC dc) const;

  // text cut into runs of characters drawn by the same font; the views point into text.
  std::vector<Run> Runs(std::wstring_view text) const;
  // As GetTextExtentPoint32 would measure the runs: their widths summed, the requested face's
  // height. A text's runs are measured in the first dc that asks (every dc of the program has
  // the screen's resolution) and kept until another text is asked for.
  SIZE Extent(HDC dc, std::wstring_view text) const;
  // Extent's width, for the portable layout code (caption fitting, line breaking); the function
  // measures in dc and lives no longer than this font and dc.
  MeasureText Measure(HDC dc) const;
  // As ExtTextOut with TA_LEFT | TA_TOP at x, y, every run on the requested face's baseline, in
  // dc's text colour and background mode; with clip, nothing outside it.
  void Draw(HDC dc, int x, int y, std::wstring_view text, const RECT* clip = nullptr) const;

 private:
  struct Fallback {
    std::wstring face;
    FontHandle font;  // made the first time a character needs this face
  };

  struct Piece {
    size_t start;
    size_t length;
    HFONT font;
  };
  // One ExtTextOut: every character of one font, left to right, each advanced past the other
  // fonts' characters that follow it. Under Wine a call costs far more than a glyph, and a
  // Korean text alternates faces at each blank.
  struct Stroke {
    HFONT font;
    int left;  // from the text's start
    int right;
    std::wstring characters;
    std::vector<INT> advances;
  };
  // The last text asked for, cut into runs and, once a dc asks, measured: a gauge repaints the
  // same text many times between two changes of its percentage.
  struct Layout {
    std::wstring text;
    std::vector<Piece> pieces;
    bool measured = false;
    SIZE extent{};
    int ascent = 0;
    std::vector<Stroke> strokes;
  };

  HFONT FallbackAt(size_t index) const;
  std::vector<HFONT> FontsOf(std::wstring_view text) const;
  const Layout& LayoutOf(std::wstring_view text) const;
  const Layout& MeasuredLayoutOf(HDC dc, std::wstring_view text) const;

  FontHandle requested_;
  mutable std::vector<Fallback> fallbacks_;
  mutable Layout layout_;
};

}  // namespace controls
