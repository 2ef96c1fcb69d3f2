// The look the controls bring themselves: the skin's colours and caption font for the frame,
// panels and buttons, and the gauge's own plain colour and font. Portable: plain red/green/blue
// triples, which Win32 code turns into COLORREFs, and fonts as LOGFONT has them. The fonts the
// window sets (its own, the buttons' captions) are in its description, ui/UMain_form.h.
#pragma once

#include <cstdint>

namespace controls::skin {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Linear mix: t = 0 gives a, t = 1 gives b.
constexpr Rgb Mix(Rgb a, Rgb b, double t) {
  auto mix = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(x + (y - x) * t + 0.5); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// A face and a height as LOGFONT has it (negative: the character height in pixels).
struct Font {
  const wchar_t* face;
  int height;
  bool bold;
};

// The caption's text, in the skin's caption font, and its one-pixel shadow. These four colours
// are fixed by the program's look.
inline constexpr Font kCaptionFont{L"Arial", 14, true};
inline constexpr Rgb kCaptionTextActive{255, 255, 255};
inline constexpr Rgb kCaptionShadowActive{0, 128, 192};
inline constexpr Rgb kCaptionTextInactive{192, 192, 192};
inline constexpr Rgb kCaptionShadowInactive{255, 255, 255};

// Caption and border gradients, top to bottom (caption) and outside to inside (borders).
inline constexpr Rgb kCaptionTopActive{118, 172, 232};
inline constexpr Rgb kCaptionBottomActive{32, 86, 170};
inline constexpr Rgb kCaptionTopInactive{176, 190, 212};
inline constexpr Rgb kCaptionBottomInactive{108, 124, 152};
inline constexpr Rgb kBorderOuterActive{44, 100, 184};
inline constexpr Rgb kBorderInnerActive{96, 150, 220};
inline constexpr Rgb kBorderOuterInactive{120, 134, 160};
inline constexpr Rgb kBorderInnerInactive{160, 174, 198};

// The dark line along the outline and the thin line around the client area.
inline constexpr Rgb kOutline{16, 44, 96};
inline constexpr Rgb kClientEdge{24, 60, 120};
// A light line just inside the outline at the top, for a rounded glassy edge.
inline constexpr Rgb kHighlight{190, 220, 250};

// Caption buttons: gradient top to bottom per state, and the glyph colour.
inline constexpr Rgb kButtonTop{86, 140, 214};
inline constexpr Rgb kButtonBottom{36, 84, 164};
inline constexpr Rgb kButtonTopHot{150, 200, 250};
inline constexpr Rgb kButtonBottomHot{60, 124, 210};
inline constexpr Rgb kButtonTopPressed{30, 70, 140};
inline constexpr Rgb kButtonBottomPressed{60, 110, 190};
inline constexpr Rgb kButtonEdge{20, 52, 110};
inline constexpr Rgb kButtonGlyph{235, 243, 252};

// The big buttons' captions: black normally, white while hovered or pressed, grey when disabled.
inline constexpr Rgb kBigButtonCaption{0, 0, 0};
inline constexpr Rgb kBigButtonCaptionActive{255, 255, 255};
inline constexpr Rgb kBigButtonCaptionDisabled{0x80, 0x8C, 0x9C};
// The glyph's transparent colour until a glyph gives its own (its bottom-left pixel): magenta.
inline constexpr Rgb kBigButtonGlyphTransparent{255, 0, 255};

// The panels: a light blue-grey face, lighter at the top, in a two-pixel bevel.
inline constexpr Rgb kPanelFaceTop{0xEC, 0xF1, 0xF8};
inline constexpr Rgb kPanelFaceBottom{0xD2, 0xDD, 0xEB};
inline constexpr Rgb kPanelOuterLight{0xFF, 0xFF, 0xFF};
inline constexpr Rgb kPanelOuterDark{0x7D, 0x93, 0xB2};
inline constexpr Rgb kPanelInnerLight{0xF7, 0xFA, 0xFE};
inline constexpr Rgb kPanelInnerDark{0xA9, 0xBB, 0xD2};

// The gauge takes none of the skin: its bar's fill and its text's font are its own.
inline constexpr Rgb kGaugeFill{182, 189, 210};
inline constexpr Font kGaugeFont{L"Arial", -19, true};

}  // namespace controls::skin
