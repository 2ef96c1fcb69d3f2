// The GDI owners and the painting helpers the skinned controls share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "controls/skin_colors.h"
#include "controls/transition.h"

namespace controls {

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

// Owns one GDI object (font, bitmap, brush, region).
template <class H>
using GdiHandle = std::unique_ptr<std::remove_pointer_t<H>, GdiObjectDeleter>;

using FontHandle = GdiHandle<HFONT>;
using BitmapHandle = GdiHandle<HBITMAP>;
using BrushHandle = GdiHandle<HBRUSH>;
using RegionHandle = GdiHandle<HRGN>;

// A memory DC compatible with another; puts back what it selected before it is deleted, as GDI
// requires for objects that outlive the DC.
class MemoryDc {
 public:
  explicit MemoryDc(HDC compatibleWith = nullptr) : dc_(CreateCompatibleDC(compatibleWith)) {}
  ~MemoryDc();
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;

  HDC Get() const { return dc_; }
  // False when the object could not be selected.
  bool Select(HGDIOBJ object);

 private:
  HDC dc_;
  HGDIOBJ oldBitmap_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
};

// A memory DC drawing into a bitmap it owns. The DC lets go of the bitmap before the bitmap is
// deleted: GDI does not delete a bitmap still selected into a DC.
class MemoryBitmap {
 public:
  MemoryBitmap(HDC reference, HBITMAP bitmap) : bitmap_(bitmap), dc_(reference) {
    if (dc_.Get() && bitmap_) selected_ = dc_.Select(bitmap_.get());
  }
  MemoryBitmap(HDC reference, int width, int height)
      : MemoryBitmap(reference, CreateCompatibleBitmap(reference, width, height)) {}
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;

  bool Ok() const { return selected_; }
  HDC Get() const { return dc_.Get(); }

 private:
  BitmapHandle bitmap_;
  MemoryDc dc_;
  bool selected_ = false;
};

// A 32-bit top-down DIB section in a memory DC, whose pixels (0x00RRGGBB in their low bytes, row
// after row) the code reads and writes itself; after GDI has drawn into it, GdiFlush first.
class PixelBitmap {
 public:
  PixelBitmap(HDC reference, int width, int height);
  PixelBitmap(const PixelBitmap&) = delete;
  PixelBitmap& operator=(const PixelBitmap&) = delete;

  bool Ok() const { return bitmap_.Ok() && bits_; }
  HDC Get() const { return bitmap_.Get(); }
  uint32_t* Row(int y) const { return bits_ + static_cast<size_t>(y) * static_cast<size_t>(width_); }

 private:
  static HBITMAP Create(HDC reference, int width, int height, uint32_t** bits);

  uint32_t* bits_ = nullptr;
  int width_;
  MemoryBitmap bitmap_;
};

// Everything drawn into Dc() reaches the target in one blit, so a repaint never flickers. When
// the buffer's bitmap cannot be made, Dc() is the target itself: a flickering paint beats
// blitting an empty buffer over the window.
class BufferedDc {
 public:
  BufferedDc(HDC target, const RECT& area);
  ~BufferedDc();
  BufferedDc(const BufferedDc&) = delete;
  BufferedDc& operator=(const BufferedDc&) = delete;

  HDC Dc() const { return mem_.Ok() ? mem_.Get() : target_; }
  bool Buffered() const { return mem_.Ok(); }

 private:
  HDC target_;
  RECT area_;
  MemoryBitmap mem_;
};

class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { BeginPaint(hwnd_, &ps_); }
  ~PaintScope() { EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

  HDC Dc() const { return ps_.hdc; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
};

// A DC the system lends for a window and takes back with ReleaseDC: the whole window's,
// non-client area included (GetWindowDC), for painting a frame.
class WindowDc {
 public:
  explicit WindowDc(HWND hwnd) : WindowDc(hwnd, GetWindowDC(hwnd)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;

  HDC Get() const { return dc_; }

 protected:
  WindowDc(HWND hwnd, HDC dc) : hwnd_(hwnd), dc_(dc) {}

 private:
  HWND hwnd_;
  HDC dc_;
};

// A window's client-area DC (GetDC), for painting outside WM_PAINT.
class ClientDc : public WindowDc {
 public:
  explicit ClientDc(HWND hwnd) : WindowDc(hwnd, GetDC(hwnd)) {}
};

// The screen's DC (GetDC of no window), for measuring and for compatible bitmaps.
class ScreenDc : public WindowDc {
 public:
  ScreenDc() : WindowDc(nullptr, GetDC(nullptr)) {}
};

// Puts a GDI object into a DC for one scope.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~Selection() { SelectObject(dc_, old_); }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

constexpr COLORREF Ref(skin::Rgb c) { return RGB(c.r, c.g, c.b); }

// Fill, Frame and FrameRegion paint with the DC brush, so no brush is made per call.
void Fill(HDC dc, const RECT& r, COLORREF color);
void Frame(HDC dc, const RECT& r, COLORREF color);
void FrameRegion(HDC dc, HRGN region, COLORREF color);
// From `from` at the top (GRADIENT_FILL_RECT_V) or left (GRADIENT_FILL_RECT_H) edge to `to` at
// the opposite one; nothing for an empty rect.
void Gradient(HDC dc, const RECT& r, COLORREF from, COLORREF to, ULONG mode);

// src's w x h pixels at (sx, sy) laid over dst's at (x, y) with a constant alpha of 255 parts:
// nothing at 0 or below, a plain copy at 255 or above.
void Blend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int alpha);

// One of a transition's two looks drawn into area of dc: the first, or the second.
using LookPainter = std::function<void(HDC dc, const RECT& area, bool second)>;
// How much of the second look shows in column x of a width-wide area, 0 to 255.
using ColumnAlpha = std::function<int(int x, int width)>;

// The look of transition in area of dc: at either end that look alone; in between the first,
// then the second drawn over a copy of it and blended onto it, evenly by transition.Alpha() or,
// with alphaOf, column by column (a wipe). When the bitmap for the blend cannot be made the
// nearer look is drawn directly: a look that jumps beats a blank one.
void DrawTransition(HDC dc, const RECT& area, const Transition& transition, const LookPainter& draw,
                    const ColumnAlpha& alphaOf = nullptr);

// The fonts the controls and the window draw with: a face with a height as LOGFONT has it
// (negative: character height). Every face the program names is a sans-serif one.
FontHandle CreateWindowFont(const wchar_t* face, int height, bool bold);

}  // namespace controls
