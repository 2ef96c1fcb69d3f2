// Shows the gauge at its main-window size for a look at it:
//   gauge_demo [value [max [seconds [step]]]]
// With a step the value climbs by it every 20 ms, as a transfer would move it.
#include <windows.h>

#include <cstdlib>

#include "controls/gauge_win.h"
#include "platform/message_pump.h"

namespace {

controls::TbsSkinGauge gauge;
int step = 0;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == 1) {
            const int32_t next = gauge.Value() + step;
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
    const int32_t value = argc > 1 ? std::atoi(argv[1]) : 37;
    const int32_t max = argc > 2 ? std::atoi(argv[2]) : 100;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 0;
    step = argc > 4 ? std::atoi(argv[4]) : 0;

    WNDCLASSW wc{};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"GaugeDemoFrame";
    RegisterClassW(&wc);
    RECT frame{0, 0, 675, 83};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const HWND top = CreateWindowW(L"GaugeDemoFrame", L"설치 프로그램 다운로드", WS_OVERLAPPEDWINDOW, 20, 20,
                                   frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                   wc.hInstance, nullptr);
    if (!top) return 1;
    controls::GaugeWindow view;
    if (!view.Create(top, 10, 10, 655, 63, gauge)) return 1;
    gauge.SetProgressText(" 파일 다운로드중...");
    gauge.SetMaxValue(max);
    gauge.SetValue(value);
    ShowWindow(top, SW_SHOW);
    if (step) SetTimer(top, 1, 20, nullptr);
    if (seconds) SetTimer(top, 2, static_cast<UINT>(seconds) * 1000, nullptr);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
