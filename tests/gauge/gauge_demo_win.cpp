// Shows the gauge at its main-window size for a look at it:
//   gauge_demo [value [max [seconds [step]]]]
//   gauge_demo get <url> [seconds]
// With a step the value climbs by it every 20 ms, as a transfer would move it; "get" follows a
// real transfer, its notifications handled as the main window handles them.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/gauge_win.h"
#include "http/IdHTTP.h"
#include "platform/message_pump.h"

namespace {

// Global because the transfer's callbacks capture nothing and FrameProc has no other way to reach
// it.
controls::TbsSkinGauge gauge;
// Stays 0 when the value is not to climb; main then sets no timer for it.
int step = 0;
std::string url;

struct Discard final : http::BodySink {
  void Reserve(std::uint32_t) override {}
  void Write(const char*, std::size_t) override {}
};

// Runs inside the WM_APP message and blocks until the transfer ends. The window stays alive only
// because OnWork processes messages, so FrameProc can be entered again meanwhile.
void Fetch() {
  http::TIdHTTP client;
  client.OnWorkBegin = [](void*, http::TWorkMode, int32_t total) { gauge.SetMaxValue(total); };
  client.OnWork = [](void*, http::TWorkMode, int32_t count) {
    // The count that equals the maximum is left out, so the bar stops just short of full and
    // OnWorkEnd then empties it.
    if (count < gauge.MaxValue()) gauge.SetValue(count);
    platform::ProcessMessages();
  };
  client.OnWorkEnd = [](void*, http::TWorkMode) { gauge.SetValue(0); };
  gauge.SetProgressText(" 파일 다운로드중...");
  Discard sink;
  try {
    client.Get(url, sink);
    gauge.SetProgressText(" 다운로드 완료 ");
  } catch (...) {
    gauge.SetProgressText(" 다운로드 실패 ");
  }
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_APP:
      Fetch();
      return 0;
    case WM_TIMER:
      if (wp == 1) {
        const int32_t next = gauge.Value() + step;
        // Starts over on reaching the maximum: with a maximum of 100 and a step of 3, 99 is
        // followed by 0.
        gauge.SetValue(next >= gauge.MaxValue() ? 0 : next);
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool get = argc > 2 && std::strcmp(argv[1], "get") == 0;
  auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  if (get) url = argv[2];
  const int32_t value = get ? 0 : arg(1, 37);
  const int32_t max = get ? 100 : arg(2, 100);
  // The third argument in both forms, after the maximum or after the address. Zero leaves the
  // window open until it is closed by hand.
  const int seconds = arg(3, 0);
  step = get ? 0 : arg(4, 0);

  WNDCLASSW wc{};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"GaugeDemoFrame";
  RegisterClassW(&wc);
  RECT frame{0, 0, 675, 83};
  // Grows the rectangle so that the client area is 675 x 83, which leaves 10 px around the 655 x
  // 63 gauge.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND top =
      CreateWindowW(L"GaugeDemoFrame", L"설치 프로그램 다운로드", WS_OVERLAPPEDWINDOW, 20, 20, frame.right - frame.left,
                    frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!top) return 1;
  controls::GaugeWindow view;
  if (!view.Create(top, 10, 10, 655, 63, gauge)) return 1;
  gauge.SetProgressText(" 파일 다운로드중...");
  gauge.SetMaxValue(max);
  gauge.SetValue(value);
  ShowWindow(top, SW_SHOW);
  if (step) SetTimer(top, 1, 20, nullptr);
  // Posted, so the transfer starts from the event loop, when the window is already shown.
  if (get) PostMessageW(top, WM_APP, 0, 0);
  if (seconds) SetTimer(top, 2, static_cast<UINT>(seconds) * 1000, nullptr);

  return platform::RunEventLoop();
}
