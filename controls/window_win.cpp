/*
 * Reads window text, registers control classes and answers for handlers that threw.
 */
#include "controls/window_win.h"

#include <cstdio>

namespace controls {

std::wstring WindowText(HWND hwnd) {
  // One more than the reported length, because the size given to GetWindowTextW includes the
  // terminating null.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  // Shrinks to the count really copied: this drops the null, and the reported length may exceed
  // the text.
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

ATOM RegisterControlClass(const wchar_t* name, UINT style, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc);
}

LRESULT AnswerFailedMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, const char* reason) noexcept {
  // A fixed buffer: the failure may well be that memory ran out.
  char trace[256];
  std::snprintf(trace, sizeof trace, "SetupDownload: message 0x%04X failed: %s\n", msg, reason);
  OutputDebugStringA(trace);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace controls
