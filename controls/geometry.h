// Plain geometry shared by the controls' portable layout code, free of Win32 types.
#pragma once

#include <functional>
#include <string_view>

namespace controls {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Half-open like a Win32 RECT: right and bottom are outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Width in pixels of a run of text in a given font.
using MeasureText = std::function<int(std::wstring_view)>;

}  // namespace controls
