/*
 * Computes the outline of a window frame with cut corners, the places of its caption, buttons and
 * client area, what a point hits and how a moved window snaps to the work area; it also shortens
 * captions and gives the alpha of a wipe. OutlineInset underlies the outline's rectangles,
 * InsideOutline and the side edges in HitTest, so they agree row by row. Sizes and metrics come
 * from the caller, and only SnapMove carries state between calls, in the SnapState it is handed.
 */
#include "controls/frame_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace controls::frame {

namespace {

// The outline's corner cuts, row by row from the top edge down and from the bottom edge up.
constexpr int kTopCuts[] = {15, 13, 11, 10, 9, 8, 7, 7, 6, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
constexpr int kBottomCuts[] = {5, 3, 2, 1, 1};

// Rows past the end of a table have no cut, which leaves the sides straight between the corners.
int CutAt(const int* cuts, int count, int row) { return row >= 0 && row < count ? cuts[row] : 0; }

}  // namespace

int OutlineInset(int y, int height) {
  if (y < 0 || y >= height) return 0;
  const int top = CutAt(kTopCuts, static_cast<int>(std::size(kTopCuts)), y);
  const int bottom = CutAt(kBottomCuts, static_cast<int>(std::size(kBottomCuts)), height - 1 - y);
  // In a low window both tables can reach the same row, and the deeper cut wins: at height 20, row
  // 18 has 1 from the top and 3 from the bottom, so 3.
  return std::max(top, bottom);
}

std::vector<Rect> OutlineRects(int width, int height) {
  std::vector<Rect> rects;
  for (int y = 0; y < height; ++y) {
    const int inset = OutlineInset(y, height);
    const int left = inset;
    const int right = width - inset;
    if (right <= left) continue;
    // Rows with the same inset grow one rectangle. In a tall window 100 wide, rows 6 and 7 are
    // both cut by 7 and become {7, 6, 93, 8}. Rows the cuts consume entirely were skipped above.
    if (!rects.empty() && rects.back().bottom == y && rects.back().left == left && rects.back().right == right) {
      rects.back().bottom = y + 1;
    } else {
      rects.push_back({left, y, right, y + 1});
    }
  }
  return rects;
}

bool InsideOutline(Point p, int width, int height) {
  if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return false;
  const int inset = OutlineInset(p.y, height);
  return p.x >= inset && p.x < width - inset;
}

Rect CaptionButtonRect(CaptionButton button, int width, const FrameMetrics& m) {
  const int top = m.buttonTop;
  const int bottom = m.buttonTop + m.buttonHeight;
  if (button == CaptionButton::Menu) return {m.buttonInset, top, m.buttonInset + m.buttonWidth, bottom};
  return {width - m.buttonInset - m.buttonWidth, top, width - m.buttonInset, bottom};
}

Rect CaptionTextRect(int width, const FrameMetrics& m) {
  const Rect menu = CaptionButtonRect(CaptionButton::Menu, width, m);
  const Rect close = CaptionButtonRect(CaptionButton::Close, width, m);
  Rect r{menu.right + m.textGap, 0, close.left - m.textGap, m.caption};
  // A window too narrow for both buttons and gaps gets an empty rectangle, not an inverted one.
  if (r.right < r.left) r.right = r.left;
  return r;
}

Rect ClientRect(int width, int height, const FrameMetrics& m) {
  Rect r{m.borderLeft, m.caption, width - m.borderRight, height - m.borderBottom};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

Size OuterSizeForClient(int clientWidth, int clientHeight, const FrameMetrics& m) {
  // The inverse of ClientRect as long as that one did not have to clamp.
  return {clientWidth + m.borderLeft + m.borderRight, clientHeight + m.caption + m.borderBottom};
}

Zone HitTest(Point p, int width, int height, const FrameMetrics& m) {
  if (!InsideOutline(p, width, height)) return Zone::None;

  // The buttons sit next to the slanted corner cuts and win over the side edges there.
  if (CaptionButtonRect(CaptionButton::Menu, width, m).Contains(p)) return Zone::MenuButton;
  if (CaptionButtonRect(CaptionButton::Close, width, m).Contains(p)) return Zone::CloseButton;

  // Side edges follow the outline, so the slanted corner cuts resize too.
  const int inset = OutlineInset(p.y, height);
  const int edge = m.resizeEdge;
  const int grip = m.cornerGrip;
  const bool l = p.x < inset + edge;
  const bool r = p.x >= width - inset - edge;
  const bool t = p.y < edge;
  const bool b = p.y >= height - edge;
  if (l || r || t || b) {
    // A corner reaches cornerGrip along both of its edges. With an edge of 4 and a grip of 16, the
    // point (7, 10) lies on the left edge, since row 10 is inset by 5 and 7 < 9, and 10 < 16 makes
    // it TopLeft.
    const bool nearTop = t || ((l || r) && p.y < grip);
    const bool nearBottom = b || ((l || r) && p.y >= height - grip);
    const bool nearLeft = l || ((t || b) && p.x < grip);
    const bool nearRight = r || ((t || b) && p.x >= width - grip);
    if (nearTop && nearLeft) return Zone::TopLeft;
    if (nearTop && nearRight) return Zone::TopRight;
    if (nearBottom && nearLeft) return Zone::BottomLeft;
    if (nearBottom && nearRight) return Zone::BottomRight;
    if (l) return Zone::Left;
    if (r) return Zone::Right;
    if (t) return Zone::Top;
    return Zone::Bottom;
  }

  // Tested after the edges, so the top resizeEdge rows of the caption resize.
  if (p.y < m.caption) return Zone::Caption;
  if (ClientRect(width, height, m).Contains(p)) return Zone::Client;
  return Zone::Border;
}

namespace {

bool FartherThan(Point a, Point b, int distance) {
  const std::int64_t dx = a.x - b.x;
  const std::int64_t dy = a.y - b.y;
  // Comparing squares in 64 bits needs no root and keeps the products from overflowing int. A
  // point exactly distance away is not farther: 6 and 8 against 10 gives 100 > 100, false.
  return dx * dx + dy * dy > static_cast<std::int64_t>(distance) * distance;
}

// One axis of SnapMove: low/high are the window's edges on it, workLow/workHigh the work area's.
// Returns how far to shift the window.
int SnapShift(int low, int high, int workLow, int workHigh, Point pointer, SnapAxis& axis, int distance) {
  // A caught edge is held until the pointer, in either direction, is farther than distance from
  // where it was at the catch. The edge's own position does not matter while it is held.
  if (axis.edge != SnapAxis::Edge::None && FartherThan(pointer, axis.anchor, distance))
    axis.edge = SnapAxis::Edge::None;
  if (axis.edge == SnapAxis::Edge::None) {
    if (std::abs(low - workLow) < distance) {
      axis = {SnapAxis::Edge::Low, pointer};
    } else if (std::abs(high - workHigh) < distance) {
      axis = {SnapAxis::Edge::High, pointer};
    }
  }
  switch (axis.edge) {
    case SnapAxis::Edge::Low:
      // With low at 7, workLow at 0 and a distance of 10 the edge is caught and the shift is -7.
      // While it holds, the shift follows low, so the window stays on the work area's edge.
      return workLow - low;
    case SnapAxis::Edge::High:
      return workHigh - high;
    case SnapAxis::Edge::None:
      break;
  }
  return 0;
}

}  // namespace

Rect SnapMove(const Rect& proposed, const Rect& workArea, Point pointer, SnapState& state, int distance) {
  const int dx = SnapShift(proposed.left, proposed.right, workArea.left, workArea.right, pointer, state.x, distance);
  const int dy = SnapShift(proposed.top, proposed.bottom, workArea.top, workArea.bottom, pointer, state.y, distance);
  // Both edges of an axis move by the same shift, so the size is kept.
  return {proposed.left + dx, proposed.top + dy, proposed.right + dx, proposed.bottom + dy};
}

SizeLimits FrameSizeLimits(const FrameMetrics& m, const Rect& workArea) {
  // On a work area smaller than the minimum size the maximum rises to the minimum, so the limits
  // never cross.
  return {m.minWidth, m.minHeight, std::max(m.minWidth, workArea.Width()), std::max(m.minHeight, workArea.Height())};
}

namespace {

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring FitCaption(std::wstring_view text, int maxWidth, const MeasureText& measure) {
  if (measure(text) <= maxWidth) return std::wstring(text);
  static constexpr std::wstring_view kEllipsis = L"...";

  // The longest prefix that fits with the ellipsis; measure grows with length, so bisect.
  std::size_t lo = 0;
  std::size_t hi = text.size();
  std::wstring candidate;
  while (lo < hi) {
    // Rounds up so that lo = mid always advances: with lo 3 and hi 4, rounding down would give 3
    // and loop forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    candidate.assign(text.substr(0, mid));
    candidate += kEllipsis;
    if (measure(candidate) <= maxWidth) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  std::size_t keep = lo;
  // A low surrogate just after the cut means its other half is the last unit kept, so that half is
  // dropped too.
  if (keep > 0 && keep < text.size() && IsLowSurrogate(text[keep])) --keep;
  if (keep > 0) return std::wstring(text.substr(0, keep)) + std::wstring(kEllipsis);

  // Not even one character: as much of the ellipsis as fits.
  std::wstring dots(kEllipsis);
  while (!dots.empty() && measure(dots) > maxWidth) dots.pop_back();
  return dots;
}

int WipeAlpha(int x, int width, double factor) {
  if (width <= 0) return factor >= 1.0 ? 255 : 0;
  const double ramp = std::max(1.0, width / 2.0);
  // The front travels width + ramp, so factor 0 leaves all columns at 0 and factor 1 brings them
  // all to 255. At width 100 and factor 0.5 the ramp is 50 and the front 75: x 25 gives 255, x 50
  // gives 128 and x 75 gives 0.
  const double front = factor * (width + ramp);
  const double a = std::clamp((front - x) / ramp, 0.0, 1.0);
  return static_cast<int>(std::lround(a * 255.0));
}

}  // namespace controls::frame
