#include "ui/Forms_win.h"

#include <commctrl.h>

#include "platform/common_controls_win.h"
#include "platform/wide_win.h"
#include "res/resource.h"

namespace ui {
namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";

LRESULT CALLBACK ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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
  handle_ = CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, wc.hInstance, nullptr);
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
}

void TApplication::SetTitle(std::string_view title) { SetWindowTextW(handle_, platform::Widen(title).c_str()); }

int TApplication::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace ui
