// A window with the skin form attached, for looking at the frame:
//   frame_demo [inactive] [hover] [width N] [caption TEXT] [seconds N]
// "inactive" hands the activation to a small window in the top-left corner, "hover" puts the
// close button into its hovered look, "seconds" closes the demo after that long.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "controls/skin_form_win.h"
#include "controls/window_win.h"

namespace {

// Shared by the window procedure, which attaches it while the window is being created, and by
// wWinMain, which reads its metrics afterwards for the hover position.
controls::TbsBusinessSkinForm g_form;

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  // The form sees each message first, even those sent before WM_CREATE attaches it. What it
  // handles returns r at once, so the switch below gets only the rest.
  if (g_form.HandleMessage(hwnd, msg, wp, lp, r)) return r;
  switch (msg) {
    case WM_CREATE:
      g_form.Attach(hwnd);
      return 0;
    case WM_TIMER:
      if (wp == 1) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  bool inactive = false;
  bool hover = false;
  int width = 675;
  int seconds = 0;
  const wchar_t* caption = nullptr;
  const int argc = __argc;
  wchar_t** argv = __wargv;
  for (int i = 1; i < argc; ++i) {
    if (!wcscmp(argv[i], L"inactive")) inactive = true;
    if (!wcscmp(argv[i], L"hover")) hover = true;
    // Stepping i past the value keeps the number from being read as an option of its own. As the
    // last word, without a value, the option is ignored and the default stays.
    if (!wcscmp(argv[i], L"width") && i + 1 < argc) width = _wtoi(argv[++i]);
    if (!wcscmp(argv[i], L"caption") && i + 1 < argc) caption = argv[++i];
    if (!wcscmp(argv[i], L"seconds") && i + 1 < argc) seconds = _wtoi(argv[++i]);
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = L"FrameDemo";
  RegisterClassW(&wc);
  const int height = 157;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND hwnd = CreateWindowExW(0, L"FrameDemo", L"\uC124\uCE58 \uD504\uB85C\uADF8\uB7A8 \uB2E4\uC6B4\uB85C\uB4DC",
                              WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr, instance, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  if (caption) SetWindowTextW(hwnd, caption);
  if (hover) {
    const auto b = controls::frame::CaptionButtonRect(controls::frame::CaptionButton::Close, width, g_form.Metrics());
    // The button's rectangle counts from the window's corner, but this message carries screen
    // coordinates, hence x and y are added. The 3 pixels put the point inside the button.
    SendMessageW(hwnd, WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(x + b.left + 3, y + b.top + 3));
  }
  if (inactive) {
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 40, 40, nullptr, nullptr,
                                 instance, nullptr);
    SetForegroundWindow(other);
  }
  // The id 1 is the one WM_TIMER checks before destroying the window, which then posts the quit
  // message that ends the loop. With 0 seconds the demo stays open until closed.
  if (seconds > 0) SetTimer(hwnd, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
