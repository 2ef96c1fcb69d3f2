// Geometry of the skinned window frame: metrics, the window outline, hit-test zones, the
// magnetic window edges, size limits, caption text fitting and transitions.
// Portable, so all of it is tested natively; skin_form_win.cpp only turns it into Win32 calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/geometry.h"

namespace controls::frame {

using controls::MeasureText;
using controls::Point;
using controls::Rect;
using controls::Size;

// Every number of the frame in one place, so a host that scales its layout can hand the form
// one adjusted set.
struct FrameMetrics {
  int caption = 30;
  int borderLeft = 7;
  int borderRight = 7;
  int borderBottom = 7;
  int resizeEdge = 4;
  int cornerGrip = 20;  // how far a corner's resize zone reaches along each edge
  int buttonWidth = 21;
  int buttonHeight = 18;
  int buttonTop = 6;
  int buttonInset = 9;  // from the outer left/right edge to the caption buttons
  int textGap = 4;      // between a caption button and the caption text
  int minWidth = 216;
  int minHeight = 37;
  int snapDistance = 5;
};

// ---- Outline -------------------------------------------------------------------------------

// Pixels cut from each side of row y of a window h rows high. The top and bottom cuts overlap
// on very low windows; the larger one wins.
int OutlineInset(int y, int height);

// The window's shape as rectangles in window coordinates, rows with the same extent merged.
// Empty for an empty size; rows narrower than their cuts are left out.
std::vector<Rect> OutlineRects(int width, int height);

bool InsideOutline(Point p, int width, int height);

// ---- Hit testing ---------------------------------------------------------------------------

enum class Zone {
  None,  // outside the window or in a cut corner
  Client,
  Caption,
  MenuButton,
  CloseButton,
  Border,  // the part of a border that does not resize
  Left,
  Right,
  Top,
  Bottom,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

enum class CaptionButton { Menu, Close };

Rect CaptionButtonRect(CaptionButton button, int width, const FrameMetrics& m);
Rect CaptionTextRect(int width, const FrameMetrics& m);
Rect ClientRect(int width, int height, const FrameMetrics& m);

// The outer size whose client area is clientWidth x clientHeight, for a host that keeps its
// designed client size.
Size OuterSizeForClient(int clientWidth, int clientHeight, const FrameMetrics& m);

// p in window coordinates (origin at the outer top-left corner).
Zone HitTest(Point p, int width, int height, const FrameMetrics& m);

// ---- Magnetic edges ------------------------------------------------------------------------

// What holds one axis: which work-area edge the window sticks to and where the pointer was
// when it snapped there.
struct SnapAxis {
  enum class Edge { None, Low, High } edge = Edge::None;
  Point anchor;
  friend bool operator==(const SnapAxis&, const SnapAxis&) = default;
};

struct SnapState {
  SnapAxis x;
  SnapAxis y;
};

// The rect to use instead of `proposed` while the window is dragged. An edge closer than
// `distance` to the same edge of the work area moves flush; it stays until the pointer is more
// than `distance` away from the point where that edge snapped, in whichever direction.
Rect SnapMove(const Rect& proposed, const Rect& workArea, Point pointer, SnapState& state, int distance);

// ---- Size limits ---------------------------------------------------------------------------

struct SizeLimits {
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
};

// The largest size is the work area, but never below the smallest.
SizeLimits FrameSizeLimits(const FrameMetrics& m, const Rect& workArea);

// ---- Caption text --------------------------------------------------------------------------

// `text` if it fits in maxWidth, else as many leading characters as fit followed by "...".
// Never splits a UTF-16 surrogate pair. measure must grow with the text.
std::wstring FitCaption(std::wstring_view text, int maxWidth, const MeasureText& measure);

// ---- Transitions ---------------------------------------------------------------------------

// 0..255: how much of the new look shows in column x of a `width`-wide picture, the new look
// sweeping in from the left with a soft edge as factor goes from 0 to 1.
int WipeAlpha(int x, int width, double factor);

}  // namespace controls::frame
