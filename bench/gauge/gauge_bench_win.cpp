// What one progress notification costs under Wine or Windows: the value setter plus a pass of
// the message pump, on an idle queue, and the repaints a burst of them causes.
//   gauge_bench_win [notifications]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "controls/gauge_win.h"
#include "platform/message_pump.h"
#include "tests/support/gauge_probe_win.h"

namespace {

double Now() {
  static const double ticksPerMicrosecond = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1e6;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerMicrosecond;
}

struct Rig {
  controls::TbsSkinGauge gauge;
  controls::GaugeWindow view;
  HWND top = nullptr;

  bool Open() {
    top = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"gauge bench", WS_POPUP | WS_VISIBLE, 0, 0, 675, 83, nullptr,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!top || !view.Create(top, 10, 10, 655, 63, gauge)) return false;
    gauge.SetProgressText(" 파일 다운로드중...");
    UpdateWindow(top);
    platform::ProcessMessages();
    return true;
  }
  ~Rig() {
    if (top) DestroyWindow(top);
  }
};

// n notifications of a transfer of total bytes, 32 KiB a receive, each followed by a pump pass.
void Transfer(Rig& rig, const char* name, int n, int32_t total, int32_t stepBytes) {
  rig.gauge.SetMaxValue(total);
  rig.gauge.SetValue(0);
  platform::ProcessMessages();
  const int renders = controls::GaugeProbe::Renders(rig.view);
  int32_t count = 0;
  const double start = Now();
  for (int i = 0; i < n; ++i) {
    count = count + stepBytes < total ? count + stepBytes : stepBytes;
    if (count < rig.gauge.MaxValue()) rig.gauge.SetValue(count);
    platform::ProcessMessages();
  }
  const double us = Now() - start;
  std::printf("%-44s %8.2f us/notification  %6d repaints in %d passes\n", name, us / n,
              controls::GaugeProbe::Renders(rig.view) - renders, n);
}

void EmptyPump(int n) {
  const double start = Now();
  for (int i = 0; i < n; ++i) platform::ProcessMessages();
  std::printf("%-44s %8.2f us/pass\n", "pump pass on an empty queue", (Now() - start) / n);
}

// Values without a pump pass in between: one repaint falls due, so at most one per pass.
void Burst(Rig& rig, int n, int passEvery) {
  rig.gauge.SetMaxValue(n + 1);
  rig.gauge.SetValue(0);
  platform::ProcessMessages();
  const int renders = controls::GaugeProbe::Renders(rig.view);
  int passes = 0;
  const double start = Now();
  for (int32_t v = 1; v <= n; ++v) {
    rig.gauge.SetValue(v);
    if (v % passEvery == 0) {
      platform::ProcessMessages();
      ++passes;
    }
  }
  platform::ProcessMessages();
  ++passes;
  std::printf("burst of %d, a pump pass every %-5d        %8.2f us/notification  %6d repaints in %d passes\n", n,
              passEvery, (Now() - start) / n, controls::GaugeProbe::Renders(rig.view) - renders, passes);
}

// The drawing alone, into a memory bitmap, without the copy to the screen.
void OffscreenPaint(Rig& rig, int n) {
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 655, 63);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  const controls::FallbackFont font = controls::CreateGaugeFont();
  rig.gauge.SetMaxValue(n);
  const double start = Now();
  for (int i = 0; i < n; ++i) {
    rig.gauge.SetValue(i);
    controls::PaintGauge(memory, controls::GaugeLookOf(rig.gauge, 655, 63), font);
  }
  GdiFlush();
  std::printf("%-44s %8.2f us/paint\n", "painting the off-screen bitmap only", (Now() - start) / n);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// WM_PAINT with an unchanged look, as the system asks for it: the copy of the cached bitmap and
// the invalidation and painting machinery that a progress step no longer goes through.
void CopyOnlyRepaint(Rig& rig, int n) {
  const int renders = controls::GaugeProbe::Renders(rig.view);
  const double start = Now();
  for (int i = 0; i < n; ++i) {
    InvalidateRect(rig.view.Hwnd(), nullptr, FALSE);
    platform::ProcessMessages();
  }
  std::printf("%-44s %8.2f us/repaint  %6d renders\n", "repaint that only copies the bitmap", (Now() - start) / n,
              controls::GaugeProbe::Renders(rig.view) - renders);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  Rig rig;
  if (!rig.Open()) {
    std::puts("cannot create the gauge window");
    return 1;
  }
  EmptyPump(n);
  OffscreenPaint(rig, n / 10);
  CopyOnlyRepaint(rig, n / 10);
  Transfer(rig, "700 MB transfer (a new pixel every 33 steps)", n, 700'000'000, 32768);
  Transfer(rig, "20 MB transfer (a new pixel every ~1 step)", n, 20'000'000, 32768);
  Transfer(rig, "3 MB transfer (a new percent every ~1 step)", n, 3'000'000, 32768);
  Transfer(rig, "worst case: every step repaints", n, 100, 37);
  Burst(rig, 10'000, 10'000);
  Burst(rig, 10'000, 100);
  Burst(rig, 10'000, 1);
  EmptyPump(n);
  return 0;
}
