// The fonts of every text the window draws, against the fonts installed: the requested face
// (Arial) has no Hangul, and the fallback gives each Hangul character a face that has it. Run
// under an English and under a Korean locale: only the English one shows what Windows without
// font links for Arial shows, boxes.
#include "controls/fallback_font_win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace controls {
namespace {

std::vector<size_t> MissingIn(HFONT font, std::wstring_view text);

// Under a Korean code page Wine links fonts to every face, Arial included, as a Korean Windows
// does, and GDI then reports the linked glyphs as the face's own: the system draws the Hangul.
bool SystemLinksHangul() {
  const FallbackFont font(L"Arial", -19, true);
  return MissingIn(font.Requested(), L"설치").empty();
}

// Every text the program draws: caption, buttons, status texts.
const std::wstring kTexts[] = {
    L"설치 프로그램 다운로드",
    L"1. Nomik3.0 (GIS엔진)설치",
    L"2. Orvane/Professional  설치",
    L"1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...0%",
    L" 파일 다운로드중...37%",
    L" 파일 다운로드 완료...0%",
    L"파일 다운로드를 실패하였습니다...다음에 진행하여 주시기 바랍니다...0%",
};

// The caption's font (a cell height), and the buttons' and the gauge's (a character height).
struct FontCase {
  const char* what;
  int height;
};
const FontCase kFonts[] = {{"caption, Arial bold 14", 14}, {"buttons and gauge, Arial bold -19", -19}};

bool IsHangul(wchar_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF); }

std::vector<size_t> HangulPositions(const std::wstring& text) {
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHangul(text[i])) at.push_back(i);
  }
  return at;
}

std::vector<size_t> MissingIn(HFONT font, std::wstring_view text) {
  MemoryDc dc;
  dc.Select(font);
  return MissingGlyphs(dc.Get(), text);
}

int CharacterHeight(HFONT font) {
  MemoryDc dc;
  dc.Select(font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.Get(), &metrics);
  return metrics.tmHeight - metrics.tmInternalLeading;
}

// Black text on white, read back: one character by default, a whole text when wide.
class Canvas {
 public:
  explicit Canvas(int width = kWidth) : bitmap_(screen_.Get(), width, kHeight) {
    Fill(bitmap_.Get(), {0, 0, width, kHeight}, RGB(255, 255, 255));
    SetBkMode(bitmap_.Get(), TRANSPARENT);
    SetTextColor(bitmap_.Get(), RGB(0, 0, 0));
  }
  HDC Dc() const { return bitmap_.Get(); }
  std::vector<uint32_t> Pixels() const {
    GdiFlush();
    std::vector<uint32_t> out(bitmap_.Row(0), bitmap_.Row(kHeight));
    for (uint32_t& px : out) px &= 0xFFFFFF;
    return out;
  }
  static constexpr int kWidth = 48;
  static constexpr int kWide = 800;
  static constexpr int kHeight = 40;

 private:
  ScreenDc screen_;
  PixelBitmap bitmap_;
};

std::vector<uint32_t> DrawnPlain(HFONT font, std::wstring_view text) {
  const Canvas canvas;
  const Selection selected(canvas.Dc(), font);
  ExtTextOutW(canvas.Dc(), 4, 4, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  return canvas.Pixels();
}

std::vector<uint32_t> DrawnWithFallback(const FallbackFont& font, std::wstring_view text) {
  const Canvas canvas;
  font.Draw(canvas.Dc(), 4, 4, text);
  return canvas.Pixels();
}

bool Blank(const std::vector<uint32_t>& pixels) {
  for (uint32_t p : pixels) {
    if (p != 0xFFFFFF) return false;
  }
  return true;
}

TEST(FallbackFont, TheFacesTriedAreThoseWithHangul) {
  const std::vector<std::wstring>& faces = HangulFallbackFaces();
  std::string list;
  for (const std::wstring& face : faces) list += " \"" + std::string(face.begin(), face.end()) + "\"";
  std::printf("faces with Hangul:%s; ANSI code page %u\n", list.c_str(), GetACP());
  ASSERT_FALSE(faces.empty()) << "no installed face has Hangul";
  for (const std::wstring& face : faces) EXPECT_NE(face[0], L'@') << "a vertical face";
}

// What the window draws would be without the fallback: the face asked for lacks exactly the
// Hangul, and has every other character of the program's texts.
TEST(FallbackFont, TheRequestedFaceLacksTheHangulAndNothingElse) {
  if (SystemLinksHangul()) GTEST_SKIP() << "the system's font links give Arial the Hangul";
  for (const FontCase& face : kFonts) {
    SCOPED_TRACE(face.what);
    const FallbackFont font(L"Arial", face.height, true);
    ASSERT_TRUE(font);
    for (const std::wstring& text : kTexts) EXPECT_EQ(MissingIn(font.Requested(), text), HangulPositions(text));
  }
}

TEST(FallbackFont, EachCharacterIsDrawnByTheRequestedFaceIfItHasItElseByAFaceThatHasIt) {
  // Where the system links no font, that is every Hangul character by another face.
  for (const FontCase& face : kFonts) {
    SCOPED_TRACE(face.what);
    const FallbackFont font(L"Arial", face.height, true);
    for (const std::wstring& text : kTexts) {
      std::wstring joined;
      for (const FallbackFont::Run& run : font.Runs(text)) {
        joined += run.text;
        EXPECT_TRUE(MissingIn(run.font, run.text).empty()) << "a box in a run of " << run.text.size();
        for (wchar_t c : run.text) {
          const bool requestedHasIt = MissingIn(font.Requested(), std::wstring_view(&c, 1)).empty();
          EXPECT_EQ(run.font == font.Requested(), requestedHasIt) << int(c);
        }
      }
      EXPECT_EQ(joined, text);
    }
  }
}

// A fallback face takes only what it has: a private-use character, which no face needs to have,
// goes to a face that has it or stays with the requested one and shows its box.
TEST(FallbackFont, NoFallbackFaceTakesACharacterItLacks) {
  const FallbackFont font(L"Arial", -19, true);
  const std::wstring text = L"\xE000설치\xE000";
  for (const FallbackFont::Run& run : font.Runs(text)) {
    if (run.font == font.Requested()) continue;
    EXPECT_TRUE(MissingIn(run.font, run.text).empty()) << "a box in a fallback run";
  }
}

TEST(FallbackFont, FallbackFacesKeepTheCharacterHeightAndTheWeight) {
  if (SystemLinksHangul()) GTEST_SKIP() << "the system's font links give Arial the Hangul: no fallback needed";
  for (const FontCase& face : kFonts) {
    SCOPED_TRACE(face.what);
    const FallbackFont font(L"Arial", face.height, true);
    int fallbacks = 0;
    for (const FallbackFont::Run& run : font.Runs(kTexts[3])) {
      if (run.font == font.Requested()) continue;
      ++fallbacks;
      LOGFONTW logfont{};
      ASSERT_TRUE(GetObjectW(run.font, sizeof logfont, &logfont));
      EXPECT_EQ(logfont.lfWeight, FW_BOLD);
      EXPECT_NEAR(CharacterHeight(run.font), CharacterHeight(font.Requested()), 1);
    }
    EXPECT_GT(fallbacks, 0);
  }
}

TEST(FallbackFont, MeasuringGoesThroughTheSameRuns) {
  const FallbackFont font(L"Arial", -19, true);
  const ScreenDc screen;
  for (const std::wstring& text : kTexts) {
    LONG sum = 0;
    for (const FallbackFont::Run& run : font.Runs(text)) {
      const Selection selected(screen.Get(), run.font);
      SIZE size{};
      GetTextExtentPoint32W(screen.Get(), run.text.data(), static_cast<int>(run.text.size()), &size);
      sum += size.cx;
    }
    const SIZE extent = font.Extent(screen.Get(), text);
    EXPECT_EQ(extent.cx, sum);
    EXPECT_EQ(extent.cy, font.Metrics(screen.Get()).tmHeight);
  }
  // A text the requested face has whole is measured as that face alone measures it.
  const std::wstring latin = L"2. Orvane/Professional";
  const Selection selected(screen.Get(), font.Requested());
  SIZE plain{};
  GetTextExtentPoint32W(screen.Get(), latin.c_str(), static_cast<int>(latin.size()), &plain);
  EXPECT_EQ(font.Extent(screen.Get(), latin).cx, plain.cx);
  EXPECT_EQ(font.Runs(latin).size(), 1u);
}

// Each run in its own font, starting where the runs before it end, on the requested face's
// baseline: what drawing the runs one by one shows, however Draw groups its calls.
TEST(FallbackFont, EachRunIsDrawnWhereTheRunsBeforeItEnd) {
  for (const FontCase& face : kFonts) {
    SCOPED_TRACE(face.what);
    const FallbackFont font(L"Arial", face.height, true);
    for (const std::wstring& text : kTexts) {
      const Canvas drawn(Canvas::kWide);
      font.Draw(drawn.Dc(), 4, 4, text);
      const Canvas oneByOne(Canvas::kWide);
      SetTextAlign(oneByOne.Dc(), TA_LEFT | TA_BASELINE);
      const int baseline = 4 + font.Metrics(oneByOne.Dc()).tmAscent;
      int x = 4;
      for (const FallbackFont::Run& run : font.Runs(text)) {
        const Selection selected(oneByOne.Dc(), run.font);
        const int length = static_cast<int>(run.text.size());
        ExtTextOutW(oneByOne.Dc(), x, baseline, 0, nullptr, run.text.data(), static_cast<UINT>(length), nullptr);
        SIZE size{};
        GetTextExtentPoint32W(oneByOne.Dc(), run.text.data(), length, &size);
        x += size.cx;
      }
      EXPECT_EQ(drawn.Pixels(), oneByOne.Pixels()) << "a text of " << text.size() << " characters";
    }
  }
}

// Drawn by the requested face alone, every Hangul character of the texts looks like U+E000, a
// character no face has: a box. Through the fallback it is a glyph of its own. Under a Korean
// code page Wine links fonts for Arial and draws the glyphs even without the fallback, as a
// Korean Windows does, so only the boxes' half depends on the locale.
TEST(FallbackFont, WithoutTheFallbackHangulShowsAsBoxesWithItAsGlyphs) {
  const FallbackFont font(L"Arial", -19, true);
  const std::wstring box(1, L'\xE000');
  ASSERT_EQ(MissingIn(font.Requested(), box).size(), 1u);
  const std::vector<uint32_t> boxPixels = DrawnPlain(font.Requested(), box);
  ASSERT_FALSE(Blank(boxPixels)) << "the missing glyph draws nothing at all";
  const bool linked = GetACP() == 949;
  int hangul = 0;
  for (const std::wstring& text : kTexts) {
    for (size_t i : HangulPositions(text)) {
      const std::wstring_view c(text.data() + i, 1);
      ++hangul;
      if (!linked) {
        EXPECT_EQ(DrawnPlain(font.Requested(), c), boxPixels) << "U+" << std::hex << int(c[0]);
      }
      const std::vector<uint32_t> drawn = DrawnWithFallback(font, c);
      EXPECT_FALSE(Blank(drawn)) << "U+" << std::hex << int(c[0]);
      EXPECT_NE(drawn, boxPixels) << "U+" << std::hex << int(c[0]);
    }
  }
  EXPECT_GT(hangul, 50);
}

}  // namespace
}  // namespace controls
