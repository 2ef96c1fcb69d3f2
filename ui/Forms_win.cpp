#include "ui/Forms_win.h"

#include <commctrl.h>

#include "platform/common_controls_win.h"
#include "platform/wide_win.h"
#include "res/resource.h"

namespace ui {
namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";

bool IsCloseRequest(UINT message, WPARAM wparam) {
  return message == WM_CLOSE || (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE);
}

// This window carries the task bar button, so the task bar's "Close window" (SC_CLOSE) and a
// click on the button (activation) come here rather than to the main window.
LRESULT CALLBACK ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND main_window = Application().MainWindow();
  if (main_window && IsCloseRequest(message, wparam)) {
    // Left to the default, the close would destroy this window and the main window it owns
    // at once, even during a transfer; the main window's close request waits for the action.
    SendMessageW(main_window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (main_window && message == WM_SETFOCUS && IsWindowVisible(main_window) && IsWindowEnabled(main_window)) {
    // Activated from the task bar, this sizeless window would take the keyboard; the main
    // window is where it belongs.
    SetFocus(main_window);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize() {
  platform::StartCommonControls(ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ApplicationWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(IDI_APP));
  wc.lpszClassName = kApplicationClass;
  RegisterClassExW(&wc);
  // The main window's owner: shown, but without size, it holds the task bar button, which
  // so names the application by its title rather than by the window's caption.
  hwnd_ = CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                          GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
                          wc.hInstance, nullptr);
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void TApplication::SetTitle(std::string_view title) { SetWindowTextW(hwnd_, platform::Widen(title).c_str()); }

void TApplication::SetMainWindow(HWND main) { main_ = main; }

}  // namespace ui
