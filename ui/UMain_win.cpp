// The main window itself: built from its description, skinned and laid out; its presses and
// close requests go through the form's action gate (ui/action_gate.h).
#include <windows.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "controls/frame_geometry.h"
#include "controls/gauge_win.h"
#include "controls/gdi_win.h"
#include "controls/scaling.h"
#include "controls/skin_form_win.h"
#include "controls/skin_panel_win.h"
#include "controls/speed_button_win.h"
#include "controls/window_win.h"
#include "platform/wide_win.h"
#include "res/resource.h"
#include "ui/Forms_win.h"
#include "ui/UMain.h"
#include "ui/UMain_form.h"
#include "ui/form_layout.h"

namespace ui {
namespace {

constexpr wchar_t kFormClass[] = L"TFrmMain";

int ScreenDpi() {
  const controls::ScreenDc screen;
  const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
  return dpi > 0 ? dpi : controls::kDesignDpi;
}

controls::FontHandle CreateFormFont(const FontDescription& item, int dpi) {
  return controls::CreateWindowFont(platform::Widen(item.face).c_str(), controls::ScaleFontHeight(item.height, dpi),
                                    item.bold);
}

// Bit 30 of a key message's flags: the key was already down, so this is the keyboard's repeat.
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;

// The digit's key in the top row (its virtual key is the digit itself) or on the keypad. With
// Alt the keypad's digits type a character by its code, so there only the top row's count.
bool IsKeyOfDigit(WPARAM key, char digit, bool alt) {
  const auto offset = static_cast<WPARAM>(digit - '0');
  return key == static_cast<WPARAM>(digit) || (!alt && key == VK_NUMPAD0 + offset);
}

int TextHeightOf(HFONT font) {
  const controls::ScreenDc screen;
  const controls::Selection selected(screen.Get(), font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.Get(), &metrics);
  return metrics.tmHeight;
}

}  // namespace

struct TFrmMain::Window {
  explicit Window(TFrmMain& owner) : form(owner) {}

  TFrmMain& form;
  int dpi = 96;
  int text_height = controls::kDesignTextHeight;
  controls::FontHandle font;
  controls::BitmapHandle glyph;
  controls::TbsBusinessSkinForm bsBusinessSkinForm1;
  // One for each component of the description, in its order, made as its kind says.
  using Component =
      std::variant<std::monostate, controls::TbsSkinPanel, controls::GaugeWindow, controls::TbsSkinSpeedButton>;
  std::array<Component, std::size(kComponents)> components;
  bool created = false;
  controls::ControlWindow window_;  // last: see ControlWindow

  HWND Hwnd() const { return window_.Hwnd(); }
  LRESULT WndProc(UINT message, WPARAM wparam, LPARAM lparam);
  bool CreateComponents();
  bool CreateComponent(Component& component, const ComponentDescription& item, const controls::Rect& r);
  void Layout();
  controls::Size ClientSize() const;
  HWND WindowNamed(std::string_view name) const;
  void Click(Handler handler, void* sender, const controls::PressTime& given);
  bool PressButtonForKey(WPARAM key, LPARAM flags, bool alt);
  void RequestClose();
};

LRESULT TFrmMain::Window::WndProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // The skin form takes the frame's messages first, from the window's creation on.
  if (message == WM_CREATE) bsBusinessSkinForm1.Attach(Hwnd());
  LRESULT result = 0;
  if (bsBusinessSkinForm1.HandleMessage(Hwnd(), message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(Hwnd(), &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Alt+digit, the usual form of an access key, arrives as a system key; its WM_SYSCHAR goes
      // on to the frame's key menu, which opens only for Alt+Space. Alt+F4 and the rest keep
      // their default handling.
      if (PressButtonForKey(wparam, lparam, message == WM_SYSKEYDOWN)) return 0;
      return DefWindowProcW(Hwnd(), message, wparam, lparam);
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_DESTROY:
      Application().SetMainWindow(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(Hwnd(), message, wparam, lparam);
  }
}

// Closing during a transfer keeps the window working until the action has returned: the
// action still owns the file, the connection and the shell's open.
void TFrmMain::Window::RequestClose() {
  form.gate_.WhenIdle([this] { DestroyWindow(Hwnd()); });
}

void TFrmMain::Window::Click(Handler handler, void* sender, const controls::PressTime& given) {
  // Given while an action ran, also one taken from the queue only after it: the user asked while
  // the other action was under way.
  if (!form.gate_.Admits(given)) return;
  if (handler == Handler::bsSkinSpeedButton2Click) form.bsSkinSpeedButton2Click(sender);
  if (handler == Handler::bsSkinSpeedButton1Click) form.bsSkinSpeedButton1Click(sender);
}

// A digit key presses its button, which runs the click's own path, so it is taken in or turned
// away during an action exactly as a click is. A held key presses once; with Ctrl (AltGr
// included) the key means something else.
bool TFrmMain::Window::PressButtonForKey(WPARAM key, LPARAM flags, bool alt) {
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto* button = std::get_if<controls::TbsSkinSpeedButton>(&components[i]);
    if (!button || kComponents[i].key_digit == 0 || !IsKeyOfDigit(key, kComponents[i].key_digit, alt)) continue;
    if (GetKeyState(VK_CONTROL) < 0) return false;
    if (!(flags & kKeyWasDown)) button->Press();
    return true;
  }
  return false;
}

HWND TFrmMain::Window::WindowNamed(std::string_view name) const {
  if (name.empty()) return Hwnd();
  return std::visit(
      [](const auto& component) -> HWND {
        if constexpr (std::is_same_v<std::decay_t<decltype(component)>, std::monostate>) {
          return nullptr;
        } else {
          return component.Hwnd();
        }
      },
      components[IndexOfComponent(name)]);
}

controls::Size TFrmMain::Window::ClientSize() const {
  RECT client;
  GetClientRect(Hwnd(), &client);
  return {client.right, client.bottom};
}

bool TFrmMain::Window::CreateComponent(Component& component, const ComponentDescription& item,
                                       const controls::Rect& r) {
  HWND parent = WindowNamed(item.parent);
  switch (item.kind) {
    case ComponentKind::Panel:
      return component.emplace<controls::TbsSkinPanel>().Create(parent, r.left, r.top, r.Width(), r.Height(),
                                                                item.caption);
    case ComponentKind::Gauge:
      return component.emplace<controls::GaugeWindow>().Create(parent, r.left, r.top, r.Width(), r.Height(),
                                                               form.bsSkinGauge1);
    case ComponentKind::SpeedButton: {
      auto& button = component.emplace<controls::TbsSkinSpeedButton>();
      if (!button.Create(parent, r.left, r.top, r.Width(), item.caption)) return false;
      button.SetCaptionFont(platform::Widen(kButtonFont.face).c_str(), kButtonFont.height, kButtonFont.bold);
      button.SetGlyph(glyph.get());
      button.SetHint(kButtonHint);
      button.SetDefaultActionName(platform::Widen(kButtonDefaultAction));
      if (item.key_digit) {
        const std::wstring key(1, static_cast<wchar_t>(item.key_digit));
        button.SetKeyboardShortcut(key);
        button.SetDescription(platform::Widen(kButtonKeyDescription) + key);
      }
      button.OnClick = [this, &button, handler = item.on_click](controls::PressTime given) {
        Click(handler, &button, given);
      };
      return true;
    }
  }
  return false;
}

bool TFrmMain::Window::CreateComponents() {
  const std::vector<Placement> placed = PlaceComponents(ClientSize(), text_height);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!CreateComponent(components[i], kComponents[i], PlacementOf(placed, kComponents[i].name))) return false;
  }
  created = true;
  return true;
}

void TFrmMain::Window::Layout() {
  if (!created) return;
  const std::vector<Placement> placed = PlaceComponents(ClientSize(), text_height);
  for (const Placement& p : placed) {
    SetWindowPos(WindowNamed(p.name), nullptr, p.rect.left, p.rect.top, p.rect.Width(), p.rect.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool TFrmMain::CreateAndShow() {
  window_.reset(new Window(*this));
  Window& w = *window_;
  w.dpi = ScreenDpi();
  w.font = CreateFormFont(kFrmMain.font, w.dpi);
  w.text_height = PlacementTextHeight(w.dpi, TextHeightOf(w.font.get()));
  w.glyph.reset(static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_GLYPH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));

  static const ATOM registered =
      controls::RegisterControlClass(kFormClass, CS_VREDRAW | CS_HREDRAW, controls::ForwardToMember<Window>);
  if (!registered) return false;

  // The designed client size is the one kept: the skin's frame is added around it.
  const controls::Size client = DesignedClientSize(w.text_height);
  const controls::Size outer =
      controls::frame::OuterSizeForClient(client.width, client.height, w.bsBusinessSkinForm1.Metrics());
  const int x = (GetSystemMetrics(SM_CXSCREEN) - outer.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - outer.height) / 2;
  if (!CreateWindowExW(0, kFormClass, platform::Widen(kFrmMain.caption).c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                       outer.width, outer.height, Application().Hwnd(), nullptr, GetModuleHandleW(nullptr), &w)) {
    return false;
  }
  SendMessageW(w.Hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(w.font.get()), FALSE);
  if (!w.CreateComponents()) return false;
  w.Layout();
  owner_window_ = w.Hwnd();
  Application().SetMainWindow(w.Hwnd());
  outlets.CloseMainWindow = [this] { Close(); };
  ShowWindow(w.Hwnd(), SW_SHOWNORMAL);
  UpdateWindow(w.Hwnd());
  return true;
}

void TFrmMain::Close() {
  if (window_ && window_->Hwnd()) SendMessageW(window_->Hwnd(), WM_CLOSE, 0, 0);
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::WindowDeleter::operator()(Window* window) const { delete window; }

void* TFrmMain::Hwnd() const { return window_ ? window_->Hwnd() : nullptr; }

}  // namespace ui
