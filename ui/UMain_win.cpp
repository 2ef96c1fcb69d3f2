// The main window itself: built from its description, skinned, laid out, and the place
// where a close request waits for a running action.
#include <windows.h>

#include <memory>
#include <vector>

#include "controls/frame_geometry.h"
#include "controls/gauge_win.h"
#include "controls/gdi_win.h"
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

int ScreenDpi() {
  const controls::ScreenDc screen;
  const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  return dpi > 0 ? dpi : controls::frame::kDesignDpi;
}

controls::FontHandle CreateFormFont(const FontSpec& spec, int dpi) {
  return controls::FontHandle(CreateFontW(MulDiv(spec.height, dpi, 96), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE,
                                          FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                          platform::Widen(spec.face).c_str()));
}

int TextHeightOf(HFONT font) {
  const controls::ScreenDc screen;
  const controls::Selection selected(screen.Get(), font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.Get(), &metrics);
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
  HWND hwnd_ = nullptr;
  int dpi = 96;
  int text_height = controls::frame::kDesignTextHeight;
  controls::FontHandle font;
  controls::BitmapHandle glyph;
  TbsBusinessSkinForm bsBusinessSkinForm1;
  controls::TbsSkinPanel bsSkinPanel3;
  controls::TbsSkinPanel bsSkinPanel1;
  controls::GaugeWindow bsSkinGauge1;
  controls::TbsSkinSpeedButton bsSkinSpeedButton2;
  controls::TbsSkinSpeedButton bsSkinSpeedButton1;
  bool close_pending = false;

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool CreateComponents();
  void Layout();
  void Click(Handler handler, void* sender);
  void RequestClose();
  int Scaled(int px) const { return controls::frame::ScaleByTextHeight(px, text_height); }
};

LRESULT TFrmMain::Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // The skin form takes the frame's messages first, from the window's creation on.
  if (message == WM_CREATE) bsBusinessSkinForm1.Attach(hwnd_);
  LRESULT result = 0;
  if (bsBusinessSkinForm1.HandleMessage(hwnd_, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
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
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// Closing during a transfer keeps the window working until the action has returned: the
// action still owns the file, the connection and the shell's open.
void TFrmMain::Window::RequestClose() {
  if (form.ActionRunning()) {
    close_pending = true;
    return;
  }
  DestroyWindow(hwnd_);
}

void TFrmMain::Window::Click(Handler handler, void* sender) {
  if (handler == Handler::bsSkinSpeedButton2Click) form.bsSkinSpeedButton2Click(sender);
  if (handler == Handler::bsSkinSpeedButton1Click) form.bsSkinSpeedButton1Click(sender);
  if (form.ActionRunning()) return;  // a click taken in by the running action's pump
  platform::RepostQuit();
  if (close_pending) DestroyWindow(hwnd_);
}

bool TFrmMain::Window::CreateComponents() {
  const ComponentSpec& panel3 = Spec("bsSkinPanel3");
  const ComponentSpec& panel1 = Spec("bsSkinPanel1");
  const ComponentSpec& gauge = Spec("bsSkinGauge1");
  const ComponentSpec& button2 = Spec("bsSkinSpeedButton2");
  const ComponentSpec& button1 = Spec("bsSkinSpeedButton1");
  auto create_panel = [&](controls::TbsSkinPanel& panel, const ComponentSpec& spec) {
    return panel.Create(hwnd_, Scaled(spec.designed.left), Scaled(spec.designed.top), Scaled(spec.designed.width),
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
  GetClientRect(hwnd_, &client);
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

  static const ATOM registered =
      controls::RegisterControlClass(kFormClass, CS_VREDRAW | CS_HREDRAW, controls::ForwardToMember<Window>);
  if (!registered) return false;

  // The designed client size is the one kept: the skin's frame is added around it.
  const controls::frame::Size outer = controls::frame::OuterSizeForClient(
      w.Scaled(kFrmMain.client_width), w.Scaled(kFrmMain.client_height), w.bsBusinessSkinForm1.Metrics());
  const int x = (GetSystemMetrics(SM_CXSCREEN) - outer.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - outer.height) / 2;
  if (!CreateWindowExW(0, kFormClass, platform::Widen(kFrmMain.caption).c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                       outer.width, outer.height, Application().Handle(), nullptr, GetModuleHandleW(nullptr), &w)) {
    return false;
  }
  SendMessageW(w.hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(w.font.get()), FALSE);
  if (!w.CreateComponents()) return false;
  w.Layout();
  owner_window_ = w.hwnd_;
  outlets.CloseMainWindow = [this] { Close(); };
  ShowWindow(w.hwnd_, SW_SHOWNORMAL);
  UpdateWindow(w.hwnd_);
  return true;
}

void TFrmMain::Close() {
  if (window_ && window_->hwnd_) SendMessageW(window_->hwnd_, WM_CLOSE, 0, 0);
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::WindowDeleter::operator()(Window* window) const { delete window; }

void* TFrmMain::Handle() const { return window_ ? window_->hwnd_ : nullptr; }

}  // namespace ui
