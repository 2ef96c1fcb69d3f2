// What tests and benchmarks read of the gauge beyond its window: the pixels a paint of it draws,
// and how often its window drew a new look.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "controls/gauge_win.h"

namespace controls {

struct GaugeProbe {
  // Times the window drew a new look; a repaint of an unchanged look only copies its bitmap.
  static int Renders(const GaugeWindow& gauge) { return gauge.renders_; }
};

// The gauge painted into a fresh 32-bit bitmap: width * height pixels, top row first, each
// 0x00RRGGBB. Empty when the bitmap cannot be made.
inline std::vector<uint32_t> RenderGauge(const TbsSkinGauge& gauge, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const ScreenDc screen;
  const PixelBitmap canvas(screen.Get(), width, height);
  const FallbackFont font = CreateGaugeFont();
  if (!canvas.Ok() || !font) return {};
  PaintGauge(canvas.Get(), GaugeLookOf(gauge, width, height), font);
  GdiFlush();
  std::vector<uint32_t> pixels(canvas.Row(0), canvas.Row(height));
  for (uint32_t& p : pixels) p &= 0x00ffffffu;
  return pixels;
}

}  // namespace controls
