/*
 * Wraps the GDI work behind the controls' painting: memory DCs that put back what was selected, a
 * buffer copied to its target on destruction, flat and gradient fills, fonts and 32-bit bitmaps.
 * DrawTransition builds on these, painting the two looks separately and mixing them through Blend.
 */
#include "controls/gdi_win.h"

namespace controls {

namespace {

// TRIVERTEX channels are 16 bits wide, so each 8-bit value goes into the high byte: 0x80 becomes
// 0x8000.
TRIVERTEX Vertex(LONG x, LONG y, COLORREF c) {
  return {x,
          y,
          static_cast<COLOR16>(GetRValue(c) << 8),
          static_cast<COLOR16>(GetGValue(c) << 8),
          static_cast<COLOR16>(GetBValue(c) << 8),
          0};
}

}  // namespace

// GDI does not delete a bitmap while it is selected into a DC, so the original objects go back
// first.
MemoryDc::~MemoryDc() {
  if (oldBitmap_) SelectObject(dc_, oldBitmap_);
  if (oldFont_) SelectObject(dc_, oldFont_);
  if (dc_) DeleteDC(dc_);
}

bool MemoryDc::Select(HGDIOBJ object) {
  HGDIOBJ old = SelectObject(dc_, object);
  HGDIOBJ& slot = GetObjectType(object) == OBJ_FONT ? oldFont_ : oldBitmap_;
  // Only the first object replaced is kept: after selecting A and then B, the slot still holds the
  // DC's own original, not A.
  if (!slot) slot = old;
  return old != nullptr;
}

BufferedDc::BufferedDc(HDC target, const RECT& area)
    : target_(target), area_(area), mem_(target, area.right - area.left, area.bottom - area.top) {
  // Lets callers draw in the target's coordinates: with area.left at 40, x = 40 lands in the
  // bitmap's column 0.
  if (mem_.Ok()) SetViewportOrgEx(mem_.Get(), -area.left, -area.top, nullptr);
}

BufferedDc::~BufferedDc() {
  if (!mem_.Ok()) return;
  // BitBlt reads its source in logical coordinates, so the shifted origin must be undone before
  // copying from (0, 0).
  SetViewportOrgEx(mem_.Get(), 0, 0, nullptr);
  BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, mem_.Get(), 0, 0, SRCCOPY);
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  // The stock DC brush takes its colour from the DC, so there is no brush to create or delete.
  SetDCBrushColor(dc, color);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Frame(HDC dc, const RECT& r, COLORREF color) {
  SetDCBrushColor(dc, color);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void FrameRegion(HDC dc, HRGN region, COLORREF color) {
  SetDCBrushColor(dc, color);
  FrameRgn(dc, region, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)), 1, 1);
}

void Gradient(HDC dc, const RECT& r, COLORREF from, COLORREF to, ULONG mode) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  TRIVERTEX v[2] = {Vertex(r.left, r.top, from), Vertex(r.right, r.bottom, to)};
  GRADIENT_RECT g{0, 1};
  GdiGradientFill(dc, v, 2, &g, 1, mode);
}

void Blend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int alpha) {
  if (alpha <= 0) return;
  if (alpha >= 255) {
    BitBlt(dst, x, y, w, h, src, sx, sy, SRCCOPY);
    return;
  }
  const BLENDFUNCTION f{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
  GdiAlphaBlend(dst, x, y, w, h, src, sx, sy, w, h, f);
}

void DrawTransition(HDC dc, const RECT& area, const Transition& transition, const LookPainter& draw,
                    const ColumnAlpha& alphaOf) {
  if (transition.Step() == 0 || transition.Step() == Transition::kSteps) {
    draw(dc, area, transition.Step() == Transition::kSteps);
    return;
  }
  const int w = area.right - area.left;
  const int h = area.bottom - area.top;
  const MemoryBitmap second(dc, w, h);
  // Without a second bitmap nothing can be mixed, so the nearer look is drawn whole, switching at
  // factor 0.5.
  if (!second.Ok()) {
    draw(dc, area, transition.Factor() >= 0.5);
    return;
  }
  draw(dc, area, false);
  // The second look is drawn over a copy of the first, so pixels it leaves untouched blend with
  // themselves rather than with undefined bitmap contents.
  BitBlt(second.Get(), 0, 0, w, h, dc, area.left, area.top, SRCCOPY);
  draw(second.Get(), RECT{0, 0, w, h}, true);
  if (!alphaOf) {
    Blend(dc, area.left, area.top, w, h, second.Get(), 0, 0, transition.Alpha());
    return;
  }
  for (int x = 0; x < w; ++x) Blend(dc, area.left + x, area.top, 1, h, second.Get(), x, 0, alphaOf(x, w));
}

FontHandle CreateWindowFont(const wchar_t* face, int height, bool bold) {
  // The named faces' own character set: DEFAULT_CHARSET asks for the system's, on a Korean
  // system Hangul, which Arial lacks, and a font mapper may then pick another face (Wine does).
  return FontHandle(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                face));
}

// Create writes bits_ while bitmap_ is being initialised; a default initialiser on bits_ would
// overwrite that pointer if bits_ were declared after bitmap_.
PixelBitmap::PixelBitmap(HDC reference, int width, int height)
    : width_(width), bitmap_(reference, Create(reference, width, height, &bits_)) {}

HBITMAP PixelBitmap::Create(HDC reference, int width, int height, uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel, rows need no padding, so row y starts exactly y * width pixels in.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  const HBITMAP bitmap = CreateDIBSection(reference, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = bitmap ? static_cast<uint32_t*>(pixels) : nullptr;
  return bitmap;
}

}  // namespace controls
