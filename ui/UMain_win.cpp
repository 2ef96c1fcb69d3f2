// The main window itself: built from its description, skinned, laid out, and the place
// where a close request waits for a running action.
#include <windows.h>

#include <memory>
#include <vector>

#include "controls/frame_geometry.h"
#include "controls/gauge_win.h"
#include "controls/skin_form_win.h"
#include "controls/skin_panel_win.h"
#include "controls/speed_button_win.h"
#include "platform/message_pump.h"
#include "platform/wide_win.h"
#include "res/resource.h"
#include "ui/Forms_win.h"
#include "ui/UMain.h"
#include "ui/UMain_form.h"

namespace ui {
namespace {

constexpr wchar_t kFormClass[] = L"TFrmMain";

struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using FontOwner = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;
struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapOwner = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

FontOwner CreateFormFont(const FontSpec& spec, int dpi) {
  return FontOwner(CreateFontW(MulDiv(spec.height, dpi, 96), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                               FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, platform::Widen(spec.face).c_str()));
}

int TextHeightOf(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

const ComponentSpec& Spec(std::string_view name) {
  for (const ComponentSpec& spec : kComponents) {
    if (spec.name == name) return spec;
  }
  return kComponents[0];
}

}  // namespace

struct TFrmMain::Window {
  explicit Window(TFrmMain& owner) : form(owner) {}

  TFrmMain& form;
  HWND hwnd = nullptr;
  int dpi = 96;
  int text_height = controls::frame::kDesignTextHeight;
  FontOwner font;
  BitmapOwner glyph;
  TbsBusinessSkinForm bsBusinessSkinForm1;
  controls::TbsSkinPanel bsSkinPanel3;
  controls::TbsSkinPanel bsSkinPanel1;
  controls::GaugeWindow bsSkinGauge1;
  controls::TbsSkinSpeedButton bsSkinSpeedButton2;
  controls::TbsSkinSpeedButton bsSkinSpeedButton1;
  bool close_pending = false;

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool CreateComponents();
  void Layout();
  void Click(Handler handler, void* sender);
  void RequestClose();
  int Scaled(int px) const { return controls::frame::ScaleByTextHeight(px, text_height); }
};

LRESULT CALLBACK TFrmMain::Window::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else if (message == WM_CREATE) {
    reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->bsBusinessSkinForm1.Attach(hwnd);
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (self->bsBusinessSkinForm1.HandleMessage(hwnd, message, wparam, lparam, result)) return result;
  return self->Handle(message, wparam, lparam);
}

LRESULT TFrmMain::Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Closing during a transfer keeps the window working until the action has returned: the
// action still owns the file, the connection and the shell's open.
void TFrmMain::Window::RequestClose() {
  if (form.ActionRunning()) {
    close_pending = true;
    return;
  }
  DestroyWindow(hwnd);
}

void TFrmMain::Window::Click(Handler handler, void* sender) {
  if (handler == Handler::bsSkinSpeedButton2Click) form.bsSkinSpeedButton2Click(sender);
  if (handler == Handler::bsSkinSpeedButton1Click) form.bsSkinSpeedButton1Click(sender);
  if (form.ActionRunning()) return;  // a click taken in by the running action's pump
  platform::RepostQuit();
  if (close_pending) DestroyWindow(hwnd);
}

bool TFrmMain::Window::CreateComponents() {
  const ComponentSpec& panel3 = Spec("bsSkinPanel3");
  const ComponentSpec& panel1 = Spec("bsSkinPanel1");
  const ComponentSpec& gauge = Spec("bsSkinGauge1");
  const ComponentSpec& button2 = Spec("bsSkinSpeedButton2");
  const ComponentSpec& button1 = Spec("bsSkinSpeedButton1");
  auto create_panel = [&](controls::TbsSkinPanel& panel, const ComponentSpec& spec) {
    return panel.Create(hwnd, Scaled(spec.designed.left), Scaled(spec.designed.top), Scaled(spec.designed.width),
                        Scaled(spec.designed.height), spec.caption);
  };
  auto create_button = [&](controls::TbsSkinSpeedButton& button, const ComponentSpec& spec) {
    const bool made = button.Create(bsSkinPanel1.Hwnd(), Scaled(spec.designed.left), Scaled(spec.designed.top),
                                    Scaled(spec.designed.width), spec.caption, Scaled(spec.designed.height));
    button.SetGlyph(glyph.get());
    button.SetHint(kButtonHint);
    button.OnClick = [this, &button, handler = spec.on_click] { Click(handler, &button); };
    return made;
  };
  if (!create_panel(bsSkinPanel3, panel3) || !create_panel(bsSkinPanel1, panel1)) return false;
  const RECT area = bsSkinPanel3.ChildArea();
  (void)gauge;
  if (!bsSkinGauge1.Create(bsSkinPanel3.Hwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top,
                           form.bsSkinGauge1)) {
    return false;
  }
  return create_button(bsSkinSpeedButton2, button2) && create_button(bsSkinSpeedButton1, button1);
}

void TFrmMain::Window::Layout() {
  if (!bsSkinPanel1.Hwnd()) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const int width = client.right;
  const int bottom_height = Scaled(Spec("bsSkinPanel1").designed.height);
  const int top_height = std::max(0, static_cast<int>(client.bottom) - bottom_height);
  MoveWindow(bsSkinPanel3.Hwnd(), 0, 0, width, top_height, TRUE);
  MoveWindow(bsSkinPanel1.Hwnd(), 0, top_height, width, bottom_height, TRUE);
  const RECT area = bsSkinPanel3.ChildArea();
  MoveWindow(bsSkinGauge1.hwnd(), area.left, area.top, std::max(0L, area.right - area.left),
             std::max(0L, area.bottom - area.top), TRUE);
}

bool TFrmMain::CreateAndShow() {
  window_.reset(new Window(*this));
  Window& w = *window_;
  w.dpi = ScreenDpi();
  w.font = CreateFormFont(kFrmMain.font, w.dpi);
  // At the designed resolution the placements stand as designed, whatever the font
  // substitute measures; elsewhere they follow the window font's text height.
  if (w.dpi != controls::frame::kDesignDpi) w.text_height = TextHeightOf(w.font.get());
  w.glyph.reset(static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_GLYPH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW;
  wc.lpfnWndProc = Window::WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  static const ATOM registered = RegisterClassExW(&wc);
  if (!registered) return false;

  const controls::frame::FrameMetrics& frame = w.bsBusinessSkinForm1.Metrics();
  const SIZE outer{w.Scaled(kFrmMain.client_width) + frame.borderLeft + frame.borderRight,
                   w.Scaled(kFrmMain.client_height) + frame.caption + frame.borderBottom};
  const int x = (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
  if (!CreateWindowExW(0, kFormClass, platform::Widen(kFrmMain.caption).c_str(),
                       WS_POPUP | WS_CLIPCHILDREN, x, y, outer.cx, outer.cy, Application().Handle(),
                       nullptr, wc.hInstance, &w)) {
    return false;
  }
  SendMessageW(w.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(w.font.get()), FALSE);
  if (!w.CreateComponents()) return false;
  w.Layout();
  owner_window_ = w.hwnd;
  outlets.CloseMainWindow = [this] { Close(); };
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  UpdateWindow(w.hwnd);
  return true;
}

void TFrmMain::Close() {
  if (window_ && window_->hwnd) SendMessageW(window_->hwnd, WM_CLOSE, 0, 0);
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::WindowDeleter::operator()(Window* window) const { delete window; }

void* TFrmMain::Handle() const { return window_ ? window_->hwnd : nullptr; }

}  // namespace ui
