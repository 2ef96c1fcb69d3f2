/*
 * Paints the skinned window frame and its caption buttons into a device context, keeping no state
 * between calls. DrawLook lays down the caption and border gradients first, then the highlight,
 * the outline, the client edge and last the caption text, so later layers cover earlier ones; the
 * inside of the client area is left unpainted. DrawButton is a separate call and has to follow
 * DrawLook, whose caption gradient would otherwise cover the button. The outline's shape and the
 * room for text come from the portable geometry code.
 */
#include "controls/frame_paint_win.h"

#include "controls/gdi_win.h"
#include "controls/skin_colors.h"

namespace controls::frame {
namespace {

using skin::Rgb;

void Fill(HDC dc, int left, int top, int right, int bottom, Rgb c) {
  if (right <= left || bottom <= top) return;
  controls::Fill(dc, RECT{left, top, right, bottom}, Ref(c));
}

void Gradient(HDC dc, int left, int top, int right, int bottom, Rgb from, Rgb to, ULONG mode) {
  controls::Gradient(dc, RECT{left, top, right, bottom}, Ref(from), Ref(to), mode);
}

// A pixel is on the edge when it lies inside the shape and one of its four direct neighbours does
// not. Diagonal neighbours don't count, which keeps the line thin.
bool IsOutlineEdge(int x, int y, int w, int h) {
  if (!InsideOutline({x, y}, w, h)) return false;
  return !InsideOutline({x - 1, y}, w, h) || !InsideOutline({x + 1, y}, w, h) || !InsideOutline({x, y - 1}, w, h) ||
         !InsideOutline({x, y + 1}, w, h);
}

// The dark line along the outline. Only the corners need a pixel-by-pixel look; the rest is
// straight.
void DrawOutline(HDC dc, int w, int h) {
  // How far the pixel-by-pixel search reaches from the corners. A cut in the outline reaching
  // beyond these boxes would get a straight line drawn across it.
  constexpr int kTopBox = 24;
  constexpr int kBottomBox = 8;
  const COLORREF c = Ref(skin::kOutline);
  auto corners = [&](int y0, int y1) {
    // On a window less than kBottomBox high the lower box starts at a negative row, so the scan
    // begins at 0.
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < h; ++y) {
      for (int x = 0; x < kTopBox && x < w; ++x) {
        if (IsOutlineEdge(x, y, w, h)) SetPixelV(dc, x, y, c);
        if (IsOutlineEdge(w - 1 - x, y, w, h)) SetPixelV(dc, w - 1 - x, y, c);
      }
    }
  };
  corners(0, kTopBox);
  corners(h - kBottomBox, h);
  // Fill drops empty spans, so a window 40 wide (24 to 16) has no straight part here and gets its
  // line from the corner scan alone.
  Fill(dc, kTopBox, 0, w - kTopBox, 1, skin::kOutline);
  Fill(dc, kTopBox, h - 1, w - kTopBox, h, skin::kOutline);
  Fill(dc, 0, kTopBox, 1, h - kBottomBox, skin::kOutline);
  Fill(dc, w - 1, kTopBox, w, h - kBottomBox, skin::kOutline);
}

void DrawCaptionText(HDC dc, const FallbackFont& font, const std::wstring& text, int w, const FrameMetrics& m,
                     bool active) {
  using namespace skin;
  const Rect area = CaptionTextRect(w, m);
  if (area.Empty() || text.empty()) return;
  // The shadow sticks out one pixel to the right, so it needs room too.
  const std::wstring shown = FitCaption(text, area.Width() - 1, font.Measure(dc));
  const SIZE size = font.Extent(dc, shown);
  // The shadow's pixel is held back here too: in an area 101 wide, text 60 wide starts 20 pixels
  // in, and 20 remain to the right of the shadow.
  const int x = area.left + (area.Width() - 1 - size.cx) / 2;
  const int y = area.top + (area.Height() - 1 - size.cy) / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Ref(active ? kCaptionShadowActive : kCaptionShadowInactive));
  font.Draw(dc, x + 1, y + 1, shown);
  SetTextColor(dc, Ref(active ? kCaptionTextActive : kCaptionTextInactive));
  font.Draw(dc, x, y, shown);
}

void DrawGlyph(HDC dc, CaptionButton which, const Rect& r) {
  const Rgb c = skin::kButtonGlyph;
  const int cx = r.left + r.Width() / 2;
  const int cy = r.top + r.Height() / 2;
  if (which == CaptionButton::Close) {
    // A crisp two-pixel cross.
    for (int i = 0; i < 7; ++i) {
      // Each step lays a 2 x 2 square one pixel further along; seven steps take both strokes
      // across the eight columns from cx - 4 to cx + 3.
      Fill(dc, cx - 4 + i, cy - 4 + i, cx - 2 + i, cy - 2 + i, c);
      Fill(dc, cx + 2 - i, cy - 4 + i, cx + 4 - i, cy - 2 + i, c);
    }
    return;
  }
  // The window menu: a small downward triangle.
  for (int i = 0; i < 5; ++i) Fill(dc, cx - 4 + i, cy - 2 + i, cx + 5 - i, cy - 1 + i, c);
}

}  // namespace

void DrawLook(HDC dc, const FallbackFont& font, const std::wstring& text, int w, int h, const FrameMetrics& m,
              bool active) {
  using namespace skin;
  const Rgb outer = active ? kBorderOuterActive : kBorderOuterInactive;
  const Rgb inner = active ? kBorderInnerActive : kBorderInnerInactive;
  Gradient(dc, 0, 0, w, m.caption, active ? kCaptionTopActive : kCaptionTopInactive,
           active ? kCaptionBottomActive : kCaptionBottomInactive, GRADIENT_FILL_RECT_V);
  Gradient(dc, 0, m.caption, m.borderLeft, h, outer, inner, GRADIENT_FILL_RECT_H);
  Gradient(dc, w - m.borderRight, m.caption, w, h, inner, outer, GRADIENT_FILL_RECT_H);
  Gradient(dc, m.borderLeft, h - m.borderBottom, w - m.borderRight, h, inner, outer, GRADIENT_FILL_RECT_V);
  const int inset = OutlineInset(0, h);
  Fill(dc, inset + 1, 1, w - inset - 1, 2, kHighlight);
  DrawOutline(dc, w, h);
  // A thin line around the client area sets it off from the border.
  const RECT edge{m.borderLeft - 1, m.caption - 1, w - m.borderRight + 1, h - m.borderBottom + 1};
  if (edge.right > edge.left && edge.bottom > edge.top) Frame(dc, edge, Ref(kClientEdge));
  DrawCaptionText(dc, font, text, w, m, active);
}

void DrawButton(HDC dc, CaptionButton which, const Rect& r, ButtonLook look) {
  using namespace skin;
  if (r.Empty()) return;
  const Rgb top = look == ButtonLook::Pressed ? kButtonTopPressed
                  : look == ButtonLook::Hot   ? kButtonTopHot
                                              : kButtonTop;
  const Rgb bottom = look == ButtonLook::Pressed ? kButtonBottomPressed
                     : look == ButtonLook::Hot   ? kButtonBottomHot
                                                 : kButtonBottom;
  // CreateRoundRectRgn leaves out the right and bottom edges, hence the extra pixel on each.
  const RegionHandle shape(CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, 5, 5));
  // GDI selects a copy of the region, so shape stays valid for the border below. Selecting null
  // afterwards removes clipping altogether, including any the caller had set.
  SelectClipRgn(dc, shape.get());
  Gradient(dc, r.left, r.top, r.right, r.bottom, top, bottom, GRADIENT_FILL_RECT_V);
  SelectClipRgn(dc, nullptr);
  FrameRegion(dc, shape.get(), Ref(kButtonEdge));
  DrawGlyph(dc, which, r);
}

}  // namespace controls::frame
