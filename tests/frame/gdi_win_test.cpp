// The shared GDI helpers where they decide something: the buffered paint's fallback and the
// transition between two looks.
#include "controls/gdi_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A small black canvas to paint on and read back.
struct Canvas {
  static constexpr int kSize = 8;
  Canvas() { controls::Fill(bitmap.Get(), {0, 0, kSize, kSize}, RGB(0, 0, 0)); }
  // Must stay declared before the bitmap: members are initialized in this order, and the bitmap's
  // initializer already uses this DC.
  controls::ScreenDc screen;
  controls::MemoryBitmap bitmap{screen.Get(), kSize, kSize};
  // The mask leaves the three color bytes, comparable with RGB(). A point outside the canvas,
  // where GetPixel returns CLR_INVALID, would read as white.
  COLORREF At(int x, int y) const { return GetPixel(bitmap.Get(), x, y) & 0xFFFFFF; }
};

TEST(BufferedDc, PaintsThroughTheBufferInOneBlit) {
  Canvas canvas;
  ASSERT_TRUE(canvas.bitmap.Ok());
  {
    // The inner block matters: the blit happens when the buffer is destroyed at its closing brace.
    // Drawing into the buffer uses the target's own coordinates, and 6 is exclusive, so pixel 6,6
    // stays black.
    const controls::BufferedDc buffer(canvas.bitmap.Get(), RECT{2, 2, 6, 6});
    ASSERT_TRUE(buffer.Buffered());
    EXPECT_NE(buffer.Dc(), canvas.bitmap.Get());
    controls::Fill(buffer.Dc(), {2, 2, 6, 6}, RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(3, 3), RGB(0, 0, 0)) << "nothing reaches the target before the blit";
  }
  EXPECT_EQ(canvas.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(6, 6), RGB(0, 0, 0));
}

TEST(BufferedDc, WithoutABitmapPaintsStraightOntoTheTarget) {
  Canvas canvas;
  ASSERT_TRUE(canvas.bitmap.Ok());
  {
    // Far more than a 32-bit process can allocate.
    const controls::BufferedDc buffer(canvas.bitmap.Get(), RECT{0, 0, 60000, 60000});
    // Without a buffer, Dc() hands out the target itself, so the same painting code works and the
    // fill shows at once.
    ASSERT_FALSE(buffer.Buffered());
    EXPECT_EQ(buffer.Dc(), canvas.bitmap.Get());
    controls::Fill(buffer.Dc(), {0, 0, 4, 4}, RGB(255, 0, 0));
  }
  EXPECT_EQ(canvas.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(5, 5), RGB(0, 0, 0)) << "an empty buffer was blitted over the target";
}

controls::Transition AtStep(int step) {
  controls::Transition t(controls::kButtonFadeStep);
  const auto start = controls::TransitionClock::now();
  t.SetTarget(true, start);
  t.Advance(start + step * controls::kButtonFadeStep);
  return t;
}

// Allows one level per channel for rounding in the blend. At 0.4, red is 255 * 0.6 = 153 and blue
// 255 * 0.4 = 102.
bool Near(COLORREF a, COLORREF b) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= 1 && std::abs(GetGValue(a) - GetGValue(b)) <= 1 &&
         std::abs(GetBValue(a) - GetBValue(b)) <= 1;
}

TEST(DrawTransition, EachEndAloneBetweenBlendedAndWithoutABitmapTheNearerLook) {
  constexpr COLORREF kFirst = RGB(255, 0, 0);
  constexpr COLORREF kSecond = RGB(0, 0, 255);
  struct Case {
    const char* name;
    int step;
    bool huge;          // no bitmap can be made for an area this large
    bool wipe;          // the second look only in the left half
    const char* drawn;  // '1' first, '2' second, in the order drawn
    COLORREF left, right;
  } const cases[] = {
      {"off", 0, false, false, "1", kFirst, kFirst},
      {"on", 5, false, false, "2", kSecond, kSecond},
      {"two fifths, blended", 2, false, false, "12", RGB(153, 0, 102), RGB(153, 0, 102)},
      {"a wipe", 2, false, true, "12", kSecond, kFirst},
      {"two fifths, no bitmap: the first", 2, true, false, "1", kFirst, kFirst},
      {"three fifths, no bitmap: the second", 3, true, false, "2", kSecond, kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    ASSERT_TRUE(canvas.bitmap.Ok());
    std::string drawn;
    const RECT area = c.huge ? RECT{0, 0, 60000, 60000} : RECT{0, 0, Canvas::kSize, Canvas::kSize};
    // On the 8 pixel canvas, columns 0 to 3 get 255 and show the second look, columns 4 to 7 get 0
    // and keep the first.
    const controls::ColumnAlpha wipe = [](int x, int width) { return x < width / 2 ? 255 : 0; };
    controls::DrawTransition(
        canvas.bitmap.Get(), area, AtStep(c.step),
        [&](HDC dc, const RECT& r, bool second) {
          // Logs the order of the calls as well as painting: "12" means both looks were drawn, a
          // single digit that one look was drawn alone.
          drawn += second ? '2' : '1';
          controls::Fill(dc, r, second ? kSecond : kFirst);
        },
        c.wipe ? wipe : nullptr);
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_PRED2(Near, canvas.At(1, 4), c.left);
    // Columns 1 and 6 lie in different halves, so a wipe gives two colors where an even blend
    // gives the same one twice.
    EXPECT_PRED2(Near, canvas.At(Canvas::kSize - 2, 4), c.right);
  }
}

}  // namespace
