// The shared GDI helpers where they decide something: the buffered paint's fallback.
#include "controls/gdi_win.h"

#include <gtest/gtest.h>

namespace {

// A small black canvas to paint on and read back.
struct Canvas {
  static constexpr int kSize = 8;
  Canvas() { controls::Fill(bitmap.Get(), {0, 0, kSize, kSize}, RGB(0, 0, 0)); }
  controls::ScreenDc screen;
  controls::MemoryBitmap bitmap{screen.Get(), kSize, kSize};
  COLORREF At(int x, int y) const { return GetPixel(bitmap.Get(), x, y) & 0xFFFFFF; }
};

TEST(BufferedDc, PaintsThroughTheBufferInOneBlit) {
  Canvas canvas;
  ASSERT_TRUE(canvas.bitmap.Ok());
  {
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
    ASSERT_FALSE(buffer.Buffered());
    EXPECT_EQ(buffer.Dc(), canvas.bitmap.Get());
    controls::Fill(buffer.Dc(), {0, 0, 4, 4}, RGB(255, 0, 0));
  }
  EXPECT_EQ(canvas.At(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(5, 5), RGB(0, 0, 0)) << "an empty buffer was blitted over the target";
}

}  // namespace
