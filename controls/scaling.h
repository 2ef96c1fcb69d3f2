// Scaling the whole window with the screen's resolution: the window's font in proportion to the
// resolution, every placement by that font's text height over its height at 96 dpi. Portable,
// so the rule is tested natively; the window measures the font and applies it.
#pragma once

namespace controls {

inline constexpr int kDesignDpi = 96;
inline constexpr int kDesignTextHeight = 13;  // the window font's text height at 96 dpi

// a * b / c rounded half away from zero, like Win32 MulDiv; -1 when c is 0.
int MulDivRound(int a, int b, int c);
// A font height in pixels (either sign), scaled in proportion to the resolution.
int ScaleFontHeight(int height, int dpi);
// A placement scaled by the window font's text height at the current resolution over 13.
int ScaleByTextHeight(int px, int textHeight);

}  // namespace controls
