#include "controls/gdi_win.h"

#include <cstdio>

namespace controls {

namespace {

TRIVERTEX Vertex(LONG x, LONG y, COLORREF c) {
  return {x,
          y,
          static_cast<COLOR16>(GetRValue(c) << 8),
          static_cast<COLOR16>(GetGValue(c) << 8),
          static_cast<COLOR16>(GetBValue(c) << 8),
          0};
}

}  // namespace

MemoryDc::~MemoryDc() {
  if (oldBitmap_) SelectObject(dc_, oldBitmap_);
  if (oldFont_) SelectObject(dc_, oldFont_);
  if (dc_) DeleteDC(dc_);
}

bool MemoryDc::Select(HGDIOBJ object) {
  HGDIOBJ old = SelectObject(dc_, object);
  HGDIOBJ& slot = GetObjectType(object) == OBJ_FONT ? oldFont_ : oldBitmap_;
  if (!slot) slot = old;
  return old != nullptr;
}

BufferedDc::BufferedDc(HDC target, const RECT& area)
    : target_(target), area_(area), mem_(target, area.right - area.left, area.bottom - area.top) {
  SetViewportOrgEx(mem_.Get(), -area.left, -area.top, nullptr);
}

BufferedDc::~BufferedDc() {
  SetViewportOrgEx(mem_.Get(), 0, 0, nullptr);
  BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, mem_.Get(), 0, 0, SRCCOPY);
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  SetDCBrushColor(dc, color);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Frame(HDC dc, const RECT& r, COLORREF color) {
  SetDCBrushColor(dc, color);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void VerticalGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
  TRIVERTEX v[2] = {Vertex(r.left, r.top, top), Vertex(r.right, r.bottom, bottom)};
  GRADIENT_RECT g{0, 1};
  GdiGradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V);
}

ATOM RegisterControlClass(const wchar_t* name, UINT style, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc);
}

LRESULT AnswerFailedMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, const char* reason) noexcept {
  // A fixed buffer: the failure may well be that memory ran out.
  char trace[256];
  std::snprintf(trace, sizeof trace, "SetupDownload: message 0x%04X failed: %s\n", msg, reason);
  OutputDebugStringA(trace);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace controls
