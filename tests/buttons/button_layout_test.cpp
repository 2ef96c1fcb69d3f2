/*
 * Checks caption wrapping and the placing of glyph and text without a window or font: widths come
 * from plain functions handed in, so the expected numbers don't depend on the machine. The wrap
 * tests run WrapWords first on a table of cases, then over a sweep of widths that checks general
 * rules. The last test gives LayoutBlock ready line widths and compares rectangles.
 */
#include "controls/button_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controls {
namespace {

// Roughly Arial bold at 19 px: narrow punctuation and letters 6, capitals 14, the rest 11,
// Hangul a full em.
int TypicalWidth(std::wstring_view s) {
  int w = 0;
  for (wchar_t c : s) {
    if (c >= 0xAC00 && c <= 0xD7A3)
      w += 19;
    else if (std::wstring_view(L" .,/()filrtj").find(c) != std::wstring_view::npos)
      w += 6;
    else if (c >= L'A' && c <= L'Z')
      w += 14;
    else
      w += 11;
  }
  return w;
}

int TenPerChar(std::wstring_view s) { return static_cast<int>(s.size()) * 10; }

const Rect kInner{3, 3, 313, 36};  // a 316 x 39 button inset by 3
const Size kGlyph{24, 24};

std::vector<std::wstring> Wrap(std::wstring_view text, int width, const MeasureText& m) {
  std::vector<std::wstring> out;
  for (auto line : WrapWords(text, width, m)) out.emplace_back(line);
  return out;
}

TEST(WrapWords, ButtonCaptionsFitOneLineBesideTheGlyph) {
  int width = CaptionWidth(kInner, kGlyph, 1);
  // The inner width of 310 less the 24 px glyph and the gap of 1 leaves 285.
  EXPECT_EQ(width, 285);
  for (std::wstring caption : {L"1. Nomik3.0 (GIS엔진)설치", L"2. Orvane/Professional  설치"}) {
    // By TypicalWidth the captions come to 240 and 258, so both fit in 285 uncut.
    EXPECT_EQ(Wrap(caption, width, TypicalWidth), std::vector<std::wstring>{caption});
  }
}

struct WrapCase {
  const char* name;
  std::wstring text;
  int width;
  std::vector<std::wstring> lines;
};

TEST(WrapWords, BreaksBetweenWords) {
  // Ten units a character: the caption with the double blank is 260 wide, so at 230 it breaks
  // after its first 22 characters. Words are not cut, which is why width 0 gives one word a line.
  const WrapCase cases[] = {
      {"two lines", L"aaa bbb ccc", 70, {L"aaa bbb", L"ccc"}},
      {"exact width fits", L"aaa bbb ccc", 110, {L"aaa bbb ccc"}},
      {"one word per line", L"aaa bbb ccc", 30, {L"aaa", L"bbb", L"ccc"}},
      {"double blank kept inside a line", L"2. Orvane/Professional  설치", 300, {L"2. Orvane/Professional  설치"}},
      {"double blank dropped at the break", L"2. Orvane/Professional  설치", 230, {L"2. Orvane/Professional", L"설치"}},
      {"single overlong word", L"Supercalifragilistic", 50, {L"Supercalifragilistic"}},
      {"overlong word between short ones", L"a verylongword b", 30, {L"a", L"verylongword", L"b"}},
      {"zero width", L"ab cd", 0, {L"ab", L"cd"}},
      {"outer blanks trimmed", L"  ab  cd  ", 1000, {L"ab  cd"}},
      {"empty", L"", 100, {}},
      {"blanks only", L"   ", 100, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wrap(c.text, c.width, TenPerChar), c.lines) << c.name;
  }
}

TEST(WrapWords, LinesFitAndKeepEveryWordInOrder) {
  const std::wstring texts[] = {L"1. Nomik3.0 (GIS엔진)설치", L"2. Orvane/Professional  설치",
                                L"a bb ccc dddd eeeee ffffff ggggggg"};
  for (const auto& text : texts) {
    // The widths end at 315, which just takes the last text whole at 314.
    for (int width = 0; width <= 320; width += 7) {
      auto lines = WrapWords(text, width, TypicalWidth);
      std::wstring words, joined;
      for (auto line : lines) {
        // Only a single word may be wider than the limit.
        bool oneWord = line.find(L' ') == std::wstring_view::npos;
        EXPECT_TRUE(oneWord || TypicalWidth(line) <= width) << width;
        EXPECT_FALSE(line.empty());
        EXPECT_NE(line.front(), L' ');
        EXPECT_NE(line.back(), L' ');
        joined += std::wstring(line) + L"|";
      }
      // Each break must sit on blanks: removing them from both sides leaves the same words.
      std::wstring original;
      for (wchar_t ch : text) original += ch == L' ' ? L'|' : ch;
      for (wchar_t& ch : joined) ch = ch == L' ' ? L'|' : ch;
      // Drops outer bars and folds runs into one, so "a||b|" and "a|b" compare equal wherever the
      // lines broke.
      auto squeeze = [](const std::wstring& s) {
        std::wstring r;
        for (wchar_t ch : s)
          if (ch != L'|' || (!r.empty() && r.back() != L'|')) r += ch;
        while (!r.empty() && r.back() == L'|') r.pop_back();
        return r;
      };
      EXPECT_EQ(squeeze(joined), squeeze(original)) << width;
    }
  }
}

struct BlockCase {
  const char* name;
  Size glyph;
  std::vector<int> widths;
  Rect glyphRect;
  std::vector<Rect> lines;
};

TEST(LayoutBlock, CentresGlyphAndTextAsOneBlock) {
  // Worked for "two lines": 24 + 1 + 150 = 175 of 310 leaves 135, so the glyph starts at 3 + 67 =
  // 70. The 100 px line sits 25 px into the 150 px column, at 120. When the block is too wide, its
  // left edge stays at 3 and the text runs out on the right.
  const BlockCase cases[] = {
      // 24 + 1 + 200 = 225 wide: 42 px left of it, 43 right; glyph and line centred vertically.
      {"one line", kGlyph, {200}, {45, 7, 69, 31}, {{70, 8, 270, 30}}},
      // Two lines of 22 overflow the 33 px inner height equally; the shorter line is centred.
      {"two lines", kGlyph, {150, 100}, {70, 7, 94, 31}, {{95, -2, 245, 20}, {120, 20, 220, 42}}},
      {"no glyph", {0, 0}, {200}, {}, {{58, 8, 258, 30}}},
      {"glyph only, no gap", kGlyph, {}, {146, 7, 170, 31}, {}},
      {"too wide keeps the glyph inside", kGlyph, {400}, {3, 7, 27, 31}, {{28, 8, 428, 30}}},
  };
  for (const auto& c : cases) {
    auto block = LayoutBlock(kInner, c.glyph, 1, c.widths, 22);
    EXPECT_EQ(block.glyph, c.glyphRect) << c.name;
    EXPECT_EQ(block.lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace controls
