// The button panel as the main window lays it out, for looking at: the gauge panel on top
// (empty here), the two buttons below. Loads the program's glyph from res/glyph.bmp when run
// from the repository root, else draws a stand-in.
#include "controls/skin_panel_win.h"
#include "controls/speed_button_win.h"
#include "tests/buttons/stand_in_glyph_win.h"

namespace {

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HBITMAP LoadGlyph() {
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, L"res\\glyph.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  return bitmap ? bitmap : controls::testing::MakeStandInGlyph();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DemoProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = L"SdButtonsDemo";
  RegisterClassW(&wc);
  RECT r{0, 0, 659, 120};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND hwnd = CreateWindowW(L"SdButtonsDemo", L"buttons demo", WS_OVERLAPPEDWINDOW, 20, 20, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;

  HBITMAP glyph = LoadGlyph();
  controls::TbsSkinPanel top, bottom;
  controls::TbsSkinSpeedButton button2, button1;
  top.Create(hwnd, 0, 0, 659, 67, std::wstring_view(L"bsSkinPanel3"));
  bottom.Create(hwnd, 0, 67, 659, 53, std::wstring_view(L"bsSkinPanel1"));
  button2.Create(bottom.Hwnd(), 6, 5, 316, std::wstring_view(L"1. Nomik3.0 (GIS엔진)설치"));
  button1.Create(bottom.Hwnd(), 333, 5, 316, std::wstring_view(L"2. Orvane/Professional  설치"));
  for (auto* b : {&button2, &button1}) {
    b->SetCaptionFont(L"Arial", -19, true);
    b->SetGlyph(glyph);
    b->SetHint(std::wstring_view(L"button hint"));
  }
  button2.OnClick = [](controls::PressTime) { MessageBeep(MB_OK); };
  button1.OnClick = [hwnd](controls::PressTime) { DestroyWindow(hwnd); };

  ShowWindow(hwnd, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(glyph);
  return 0;
}
