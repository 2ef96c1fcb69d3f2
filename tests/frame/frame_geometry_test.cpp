#include "controls/frame_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace controls::frame;

namespace controls::frame {
void PrintTo(Zone z, std::ostream* os) {
  static const char* const kNames[] = {"None",    "Client",   "Caption",    "MenuButton", "CloseButton",
                                       "Border",  "Left",     "Right",      "Top",        "Bottom",
                                       "TopLeft", "TopRight", "BottomLeft", "BottomRight"};
  *os << kNames[static_cast<int>(z)];
}
}  // namespace controls::frame

namespace {

constexpr int kW = 675;
constexpr int kH = 157;

// Which columns of row y the outline rectangles cover, as [first, last+1), or {0,0} if none.
// Fails the test if a row is covered by more than one span.
std::pair<int, int> RowSpan(const std::vector<Rect>& rects, int y) {
  std::pair<int, int> span{0, 0};
  int hits = 0;
  for (const Rect& r : rects) {
    if (y >= r.top && y < r.bottom) {
      span = {r.left, r.right};
      ++hits;
    }
  }
  EXPECT_LE(hits, 1) << "row " << y;
  return span;
}

TEST(Outline, TopRowsCutAsTheMaskSays) {
  const std::vector<int> cuts = {15, 13, 11, 10, 9, 8, 7, 7, 6, 6, 5, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 0};
  const auto rects = OutlineRects(kW, kH);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const int y = static_cast<int>(i);
    const auto [left, right] = RowSpan(rects, y);
    EXPECT_EQ(left, cuts[i]) << "row " << y;
    EXPECT_EQ(kW - right, cuts[i]) << "row " << y << " not symmetric";
  }
}

TEST(Outline, BottomRowsCutCountingUpward) {
  const std::vector<int> cuts = {5, 3, 2, 1, 1, 0};
  const auto rects = OutlineRects(kW, kH);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const int y = kH - 1 - static_cast<int>(i);
    const auto [left, right] = RowSpan(rects, y);
    EXPECT_EQ(left, cuts[i]) << "row " << y;
    EXPECT_EQ(kW - right, cuts[i]) << "row " << y;
  }
}

TEST(Outline, MiddleRowsAreFullAndNothingOutside) {
  const auto rects = OutlineRects(kW, kH);
  for (int y = 22; y < kH - 5; ++y) EXPECT_EQ(RowSpan(rects, y), std::make_pair(0, kW)) << y;
  for (const Rect& r : rects) {
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.bottom, kH);
  }
  // Equal middle rows are merged: a region of a few dozen rectangles, not one per row.
  EXPECT_LT(rects.size(), 30u);
}

TEST(Outline, TinySizesStayInsideAndDoNotCrash) {
  EXPECT_TRUE(OutlineRects(0, 0).empty());
  EXPECT_TRUE(OutlineRects(10, 0).empty());
  EXPECT_TRUE(OutlineRects(0, 10).empty());
  // 20 wide: rows cut 10 or more on each side vanish.
  const auto narrow = OutlineRects(20, 40);
  EXPECT_EQ(RowSpan(narrow, 0), std::make_pair(0, 0));
  EXPECT_EQ(RowSpan(narrow, 4), std::make_pair(9, 11));
  // 3 rows high: top and bottom cuts overlap and the larger wins.
  const auto low = OutlineRects(100, 3);
  EXPECT_EQ(RowSpan(low, 0), std::make_pair(15, 85));
  EXPECT_EQ(RowSpan(low, 1), std::make_pair(13, 87));
  EXPECT_EQ(RowSpan(low, 2), std::make_pair(11, 89));
}

TEST(Outline, InsideOutlineAgreesWithRects) {
  const auto rects = OutlineRects(kW, kH);
  for (int y = -1; y <= kH; ++y) {
    for (int x : {-1, 0, 1, 5, 10, 14, 15, 300, kW - 16, kW - 15, kW - 6, kW - 1, kW}) {
      bool inRects = false;
      for (const Rect& r : rects) inRects = inRects || r.Contains({x, y});
      EXPECT_EQ(InsideOutline({x, y}, kW, kH), inRects) << x << "," << y;
    }
  }
}

struct HitCase {
  int x, y;
  Zone zone;
};

TEST(HitTest, ZonesOfA675x157Window) {
  const FrameMetrics m;
  const HitCase cases[] = {
      {2, 2, Zone::None},       // cut corner
      {kW - 3, 2, Zone::None},  // cut corner
      {1, kH - 1, Zone::None},  // bottom cut
      {-1, 50, Zone::None},     // outside
      {kW, 50, Zone::None},     // outside
      {300, 0, Zone::Top},      // top edge
      {300, 3, Zone::Top},
      {300, 4, Zone::Caption},  // just below the top edge
      {100, 15, Zone::Caption},
      {kW - 100, 29, Zone::Caption},
      {9, 6, Zone::MenuButton},  // menu button corners
      {29, 23, Zone::MenuButton},
      {30, 15, Zone::Caption},  // right of the menu button
      {kW - 10, 6, Zone::CloseButton},
      {kW - 30, 23, Zone::CloseButton},
      {kW - 31, 15, Zone::Caption},
      {15, 0, Zone::TopLeft},  // first pixel of row 0
      {19, 1, Zone::TopLeft},
      {20, 1, Zone::Top},     // past the corner grip
      {9, 4, Zone::TopLeft},  // on the slanted cut
      {1, 19, Zone::TopLeft},
      {1, 20, Zone::Left},
      {3, 80, Zone::Left},
      {4, 80, Zone::Border},  // border, but no longer the resize edge
      {6, 80, Zone::Border},
      {7, 80, Zone::Client},
      {kW - 8, 80, Zone::Client},
      {kW - 7, 80, Zone::Border},
      {kW - 4, 80, Zone::Right},
      {kW - 1, 80, Zone::Right},
      {kW - 16, 0, Zone::TopRight},
      {kW - 2, 19, Zone::TopRight},
      {300, kH - 8, Zone::Client},
      {300, kH - 7, Zone::Border},
      {300, kH - 4, Zone::Bottom},
      {300, kH - 1, Zone::Bottom},
      {5, kH - 1, Zone::BottomLeft},
      {0, kH - 20, Zone::BottomLeft},
      {0, kH - 21, Zone::Left},
      {19, kH - 2, Zone::BottomLeft},
      {20, kH - 2, Zone::Bottom},
      {kW - 6, kH - 1, Zone::BottomRight},
      {kW - 1, kH - 20, Zone::BottomRight},
      {kW - 20, kH - 1, Zone::BottomRight},
  };
  for (const HitCase& c : cases) EXPECT_EQ(HitTest({c.x, c.y}, kW, kH, m), c.zone) << "at " << c.x << "," << c.y;
}

TEST(HitTest, SmallestWindowKeepsBothButtonsApart) {
  const FrameMetrics m;
  const Rect menu = CaptionButtonRect(CaptionButton::Menu, m.minWidth, m);
  const Rect close = CaptionButtonRect(CaptionButton::Close, m.minWidth, m);
  EXPECT_LT(menu.right, close.left);
  EXPECT_EQ(HitTest({menu.left + 3, menu.top + 3}, m.minWidth, m.minHeight, m), Zone::MenuButton);
  EXPECT_EQ(HitTest({close.left + 3, close.top + 3}, m.minWidth, m.minHeight, m), Zone::CloseButton);
  const Rect text = CaptionTextRect(m.minWidth, m);
  EXPECT_EQ(text.left - menu.right, m.textGap);
  EXPECT_EQ(close.left - text.right, m.textGap);
}

TEST(HitTest, ClientRectIsOuterMinusBorders) {
  EXPECT_EQ(ClientRect(kW, kH, FrameMetrics{}), (Rect{7, 30, kW - 7, kH - 7}));
  EXPECT_EQ(ClientRect(10, 20, FrameMetrics{}), (Rect{7, 30, 7, 30}));
  EXPECT_EQ(OuterSizeForClient(659, 120, FrameMetrics{}), (Size{673, 157}));
}

// ---- Magnetic edges ----

const Rect kWork{0, 0, 1280, 994};

Rect At(int left, int top) { return {left, top, left + 675, top + 157}; }

struct SnapCase {
  const char* name;
  Rect proposed;
  Rect expected;
};

TEST(Snap, FourPixelsSnapsFivePixelsDoesNot) {
  const SnapCase cases[] = {
      {"left 4 inside", At(4, 300), At(0, 300)},
      {"left 5 inside", At(5, 300), At(5, 300)},
      {"left 4 outside", At(-4, 300), At(0, 300)},
      {"left 5 outside", At(-5, 300), At(-5, 300)},
      {"top 4", At(300, 4), At(300, 0)},
      {"top 5", At(300, 5), At(300, 5)},
      {"right 4", At(1280 - 675 - 4, 300), At(1280 - 675, 300)},
      {"right 5", At(1280 - 675 - 5, 300), At(1280 - 675 - 5, 300)},
      {"bottom 4", At(300, 994 - 157 - 4), At(300, 994 - 157)},
      {"bottom 5", At(300, 994 - 157 - 5), At(300, 994 - 157 - 5)},
      {"corner", At(3, 2), At(0, 0)},
      {"flush stays", At(0, 0), At(0, 0)},
  };
  for (const SnapCase& c : cases) {
    SnapState state;
    EXPECT_EQ(SnapMove(c.proposed, kWork, {500, 500}, state, 5), c.expected) << c.name;
  }
}

TEST(Snap, WorkAreaOffsetFromTheScreenOrigin) {
  const Rect work{100, 40, 1380, 1000};
  SnapState state;
  EXPECT_EQ(SnapMove(At(103, 43), work, {0, 0}, state, 5), At(100, 40));
}

enum class After { Held, Released, SnappedAgain };

struct HoldCase {
  int dx, dy;  // the pointer's travel from where the left edge snapped
  After after;
};

TEST(Snap, HeldUntilThePointerIsMoreThanFiveFromWhereItSnapped) {
  const HoldCase cases[] = {
      {1, 0, After::Held},         {5, 0, After::Held},          {6, 0, After::Released},
      {-5, 0, After::Held},        {-6, 0, After::SnappedAgain},  // let go 2 px past the edge, so it snaps there anew
      {3, 4, After::Held},                                        // 5 px diagonally
      {4, 4, After::Released},                                    // 5.7 px diagonally
      {0, 5, After::Held},                                        // along the edge
      {0, 6, After::SnappedAgain}, {2, -5, After::Released},      // 5.4 px
  };
  for (const HoldCase& c : cases) {
    SnapState state;
    // Snaps at 4 px with the pointer at 204,400.
    ASSERT_EQ(SnapMove(At(4, 300), kWork, {204, 400}, state, 5), At(0, 300));
    // The window follows the pointer's travel, as the move loop proposes it.
    const Point pointer{204 + c.dx, 400 + c.dy};
    const Rect proposed = At(4 + c.dx, 300 + c.dy);
    const Rect expected = c.after == After::Released ? proposed : At(0, 300 + c.dy);
    EXPECT_EQ(SnapMove(proposed, kWork, pointer, state, 5), expected) << c.dx << "," << c.dy;
    EXPECT_EQ(state.x.edge, c.after == After::Released ? SnapAxis::Edge::None : SnapAxis::Edge::Low);
    if (c.after != After::Released) {
      const Point anchor = c.after == After::Held ? Point{204, 400} : pointer;
      EXPECT_EQ(state.x.anchor, anchor) << c.dx << "," << c.dy;
    }
  }
}

TEST(Snap, ComingBackSnapsAgain) {
  SnapState state;
  EXPECT_EQ(SnapMove(At(4, 300), kWork, {204, 400}, state, 5), At(0, 300));
  EXPECT_EQ(SnapMove(At(10, 300), kWork, {210, 400}, state, 5), At(10, 300));
  EXPECT_EQ(SnapMove(At(4, 300), kWork, {204, 400}, state, 5), At(0, 300));
}

TEST(Snap, EachEdgeMeasuresFromItsOwnPoint) {
  SnapState state;
  // The left edge snaps with the pointer at 100,100; the top one 3 px higher.
  EXPECT_EQ(SnapMove(At(1, 7), kWork, {100, 100}, state, 5), At(0, 7));
  EXPECT_EQ(SnapMove(At(1, 4), kWork, {100, 97}, state, 5), At(0, 0));
  // 5 px right: 5.8 px from the left edge's point (let go), 5 px from the top's (held).
  EXPECT_EQ(SnapMove(At(6, 4), kWork, {105, 97}, state, 5), At(6, 0));
}

// ---- Size limits ----

TEST(SizeLimits, SmallestFixedLargestTheWorkArea) {
  const FrameMetrics m;
  const SizeLimits l = FrameSizeLimits(m, {0, 0, 1280, 994});
  EXPECT_EQ(l.minWidth, 216);
  EXPECT_EQ(l.minHeight, 37);
  EXPECT_EQ(l.maxWidth, 1280);
  EXPECT_EQ(l.maxHeight, 994);
  const SizeLimits second = FrameSizeLimits(m, {1280, 30, 2880, 1200});
  EXPECT_EQ(second.maxWidth, 1600);
  EXPECT_EQ(second.maxHeight, 1170);
  const SizeLimits tiny = FrameSizeLimits(m, {0, 0, 100, 20});
  EXPECT_EQ(tiny.maxWidth, 216);
  EXPECT_EQ(tiny.maxHeight, 37);
}

// ---- Caption text ----

// 10 px per character, so widths are easy to reason about.
int Measure10(std::wstring_view s) { return static_cast<int>(s.size()) * 10; }

struct FitCase {
  const wchar_t* text;
  int width;
  const wchar_t* expected;
};

TEST(Caption, EllipsisWhenTooWide) {
  const FitCase cases[] = {
      {L"abcdef", 60, L"abcdef"},  // exactly fits
      {L"abcdef", 100, L"abcdef"},
      {L"abcdef", 59, L"ab..."},  // 5 chars fit: 2 + "..."
      {L"abcdef", 50, L"ab..."},
      {L"abcdef", 49, L"a..."},
      {L"abcdef", 40, L"a..."},
      {L"abcdef", 39, L"..."},  // the ellipsis alone
      {L"abcdef", 20, L".."},
      {L"abcdef", 5, L""},
      {L"", 0, L""},
      {L"설치 프로그램 다운로드", 80, L"설치 프로..."},
  };
  for (const FitCase& c : cases) EXPECT_EQ(FitCaption(c.text, c.width, Measure10), c.expected) << c.width;
}

TEST(Caption, FitsWithProportionalWidths) {
  // Wide 'W' and narrow 'i': the answer must be the longest prefix that really fits.
  auto measure = [](std::wstring_view s) {
    int w = 0;
    for (wchar_t c : s) w += c == L'W' ? 20 : c == L'.' ? 3 : 5;
    return w;
  };
  EXPECT_EQ(FitCaption(L"iiiiWWWW", 48, measure), L"iiii...");  // "iiiiW..." is 49
  EXPECT_EQ(FitCaption(L"iiiiWWWW", 49, measure), L"iiiiW...");
  EXPECT_EQ(FitCaption(L"WWWWiiii", 40, measure), L"W...");
}

TEST(Caption, NeverSplitsASurrogatePair) {
  const std::wstring text = std::wstring(L"ab") + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00) + L"cdef";
  // Room for three units and the ellipsis: the third would be half a pair.
  const std::wstring fit = FitCaption(text, 60, Measure10);
  EXPECT_EQ(fit, L"ab...");
}

// ---- Transitions ----

TEST(Transition, WipeSweepsInFromTheLeft) {
  constexpr int w = 21;
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(WipeAlpha(x, w, 0.0), 0) << x;
    EXPECT_EQ(WipeAlpha(x, w, 1.0), 255) << x;
  }
  for (double f : {0.2, 0.4, 0.6, 0.8}) {
    EXPECT_GT(WipeAlpha(0, w, f), WipeAlpha(w - 1, w, f)) << f;
    for (int x = 1; x < w; ++x) EXPECT_LE(WipeAlpha(x, w, f), WipeAlpha(x - 1, w, f));
  }
  EXPECT_LT(WipeAlpha(0, w, 0.2), WipeAlpha(0, w, 0.4));
}

}  // namespace
