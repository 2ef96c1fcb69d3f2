// A 24 x 24, 256-colour hammer and wrench on magenta, drawn in code, for the tests and the demo
// to use where the program's own glyph resource is not at hand.
#pragma once

#include <windows.h>

namespace controls::testing {

inline HBITMAP MakeStandInGlyph() {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header = {sizeof(BITMAPINFOHEADER), 24, 24, 1, 8, BI_RGB};
  const RGBQUAD palette[] = {
      {255, 0, 255, 0},    // magenta: transparent
      {40, 40, 48, 0},     // outline
      {150, 144, 140, 0},  // steel
      {220, 216, 212, 0},  // steel highlight
      {40, 96, 168, 0},    // wood
  };
  for (int i = 0; i < 5; ++i) info.colors[i] = palette[i];
  info.header.biClrUsed = 5;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto fill = [dc](int l, int t, int r, int b, COLORREF c) {
    RECT rc{l, t, r, b};
    HBRUSH brush = CreateSolidBrush(c);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  };
  auto stroke = [dc](int x0, int y0, int x1, int y1, int width, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, width, c);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  };
  const COLORREF outline = RGB(40, 40, 48), steel = RGB(150, 144, 140), light = RGB(220, 216, 212),
                 wood = RGB(168, 96, 40);
  fill(0, 0, 24, 24, RGB(255, 0, 255));
  // Wrench: a shaft from the lower left with an open jaw at the upper right.
  stroke(3, 20, 17, 6, 5, outline);
  stroke(3, 20, 17, 6, 3, steel);
  fill(15, 1, 23, 9, outline);
  fill(16, 2, 22, 8, steel);
  fill(18, 1, 21, 5, RGB(255, 0, 255));
  // Hammer: a wooden handle to the lower right under a steel head at the upper left.
  stroke(7, 7, 20, 20, 4, outline);
  stroke(7, 7, 20, 20, 2, wood);
  fill(1, 2, 12, 8, outline);
  fill(2, 3, 11, 7, steel);
  fill(3, 3, 10, 4, light);
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace controls::testing
