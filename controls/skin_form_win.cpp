#include "controls/skin_form_win.h"

#include <windowsx.h>

#include <string>
#include <vector>

#include "controls/frame_paint_win.h"
#include "controls/gdi_win.h"
#include "controls/skin_colors.h"
#include "controls/window_win.h"

namespace controls {
namespace {

using frame::CaptionButton;
using frame::FrameMetrics;
using frame::Zone;

constexpr LRESULT HitCode(Zone z) {
  switch (z) {
    case Zone::Caption:
      return HTCAPTION;
    case Zone::MenuButton:
      return HTSYSMENU;
    case Zone::CloseButton:
      return HTCLOSE;
    case Zone::Border:
      return HTBORDER;
    case Zone::Left:
      return HTLEFT;
    case Zone::Right:
      return HTRIGHT;
    case Zone::Top:
      return HTTOP;
    case Zone::Bottom:
      return HTBOTTOM;
    case Zone::TopLeft:
      return HTTOPLEFT;
    case Zone::TopRight:
      return HTTOPRIGHT;
    case Zone::BottomLeft:
      return HTBOTTOMLEFT;
    case Zone::BottomRight:
      return HTBOTTOMRIGHT;
    case Zone::None:
    case Zone::Client:
      break;
  }
  return HTNOWHERE;
}

bool IsButton(Zone z) { return z == Zone::MenuButton || z == Zone::CloseButton; }

CaptionButton ButtonOf(Zone z) { return z == Zone::MenuButton ? CaptionButton::Menu : CaptionButton::Close; }

frame::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Undocumented: with visual styles on, Windows repaints a window's caption and frame through
// these two, and their default handling draws the theme's caption over the skin's.
constexpr UINT kNcUahDrawCaption = 0x00AE;
constexpr UINT kNcUahDrawFrame = 0x00AF;

RECT WorkAreaOf(HWND hwnd, RECT* monitor = nullptr) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  if (monitor) *monitor = info.rcMonitor;
  return info.rcWork;
}

}  // namespace

void TbsBusinessSkinForm::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  // Sizing needs WS_THICKFRAME and Alt+F4/Alt+Space need the system menu. Without a maximise
  // box the system never maximises the window, double-click or not.
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  style &= ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);

  captionFont_ = FallbackFont(skin::kCaptionFont.face, skin::kCaptionFont.height, skin::kCaptionFont.bold);
  // The system menu keeps its standard items: Windows moves and sizes a window only while its
  // system menu offers Move and Size. The window menu the user sees is the frame's own.
  windowMenu_.reset(CreatePopupMenu());
  // The item has no caption of its own, only the shortcut.
  if (windowMenu_) AppendMenuW(windowMenu_.get(), MF_STRING, SC_CLOSE, L"\tAlt+F4");
  active_ = GetActiveWindow() == hwnd;
  captionFade_.Jump(active_);
  outlineSize_ = {-1, -1};
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ApplyOutline();
}

void TbsBusinessSkinForm::SetMetrics(const FrameMetrics& metrics) {
  metrics_ = metrics;
  if (!hwnd_) return;
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  PaintFrame();
}

SIZE TbsBusinessSkinForm::OuterSize() const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

Zone TbsBusinessSkinForm::ZoneAt(POINT screen) const {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return frame::HitTest({screen.x - r.left, screen.y - r.top}, r.right - r.left, r.bottom - r.top, metrics_);
}

void TbsBusinessSkinForm::ApplyOutline() {
  const SIZE size = OuterSize();
  if (size.cx == outlineSize_.cx && size.cy == outlineSize_.cy) return;
  const std::vector<frame::Rect> rects = frame::OutlineRects(size.cx, size.cy);
  if (rects.empty()) return;

  std::vector<BYTE> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  data->rdh.rcBound = {0, 0, size.cx, size.cy};
  auto* out = reinterpret_cast<RECT*>(data->Buffer);
  for (size_t i = 0; i < rects.size(); ++i) out[i] = {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};

  RegionHandle region(ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data));
  if (!region) return;
  // On success the system owns the region.
  if (SetWindowRgn(hwnd_, region.get(), TRUE)) {
    static_cast<void>(region.release());
    outlineSize_ = size;
  }
}

void TbsBusinessSkinForm::Render(HDC dc, int w, int h) {
  const std::wstring text = WindowText(hwnd_);
  DrawTransition(dc, RECT{0, 0, w, h}, captionFade_, [&](HDC to, const RECT&, bool active) {
    frame::DrawLook(to, captionFont_, text, w, h, metrics_, active);
  });

  for (CaptionButton which : {CaptionButton::Menu, CaptionButton::Close}) {
    const frame::Rect r = frame::CaptionButtonRect(which, w, metrics_);
    const Zone zone = which == CaptionButton::Menu ? Zone::MenuButton : Zone::CloseButton;
    if (pressed_ == zone && pressedInside_) {
      frame::DrawButton(dc, which, r, frame::ButtonLook::Pressed);
      continue;
    }
    // The hot look sweeps in from the left.
    const Transition& hover = Button(which).hover;
    DrawTransition(
        dc, RECT{r.left, r.top, r.right, r.bottom}, hover,
        [which](HDC to, const RECT& area, bool hot) {
          frame::DrawButton(to, which, ToRect(area), hot ? frame::ButtonLook::Hot : frame::ButtonLook::Normal);
        },
        [&hover](int x, int width) { return frame::WipeAlpha(x, width, hover.Factor()); });
  }
}

void TbsBusinessSkinForm::PaintFrame() {
  if (!hwnd_ || !IsWindowVisible(hwnd_) || IsIconic(hwnd_)) return;
  const SIZE size = OuterSize();
  const WindowDc dc(hwnd_);
  if (!dc.Get()) return;
  const frame::Rect client = frame::ClientRect(size.cx, size.cy, metrics_);
  ExcludeClipRect(dc.Get(), client.left, client.top, client.right, client.bottom);
  const BufferedDc buffer(dc.Get(), RECT{0, 0, size.cx, size.cy});
  Render(buffer.Dc(), size.cx, size.cy);
}

void TbsBusinessSkinForm::OnPrint(HDC dc, LPARAM flags) {
  const SIZE size = OuterSize();
  if (flags & PRF_NONCLIENT) {
    const BufferedDc buffer(dc, RECT{0, 0, size.cx, size.cy});
    Render(buffer.Dc(), size.cx, size.cy);
  }
  // The system prints the client part at the DC's origin and erases the whole clip box: move
  // the origin to where the client is and clip to it.
  const frame::Rect client = frame::ClientRect(size.cx, size.cy, metrics_);
  const int saved = SaveDC(dc);
  OffsetViewportOrgEx(dc, client.left, client.top, nullptr);
  IntersectClipRect(dc, 0, 0, client.Width(), client.Height());
  DefWindowProcW(hwnd_, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags & ~PRF_NONCLIENT);
  RestoreDC(dc, saved);
}

void TbsBusinessSkinForm::SetHot(Zone zone) {
  bool changed = false;
  for (CaptionButton which : {CaptionButton::Menu, CaptionButton::Close}) {
    ButtonState& b = Button(which);
    const bool hot = IsButton(zone) && ButtonOf(zone) == which;
    if (hot == b.hot) continue;
    b.hot = hot;
    b.hover.SetTarget(hot, TransitionClock::now());
    changed = true;
  }
  if (changed) StartAnimation();
}

void TbsBusinessSkinForm::StartAnimation() {
  const bool needed = captionFade_.Running() || buttons_[0].hover.Running() || buttons_[1].hover.Running();
  // The timer only says when to look at the clock, as often as Windows allows (see the buttons').
  if (needed && !timerRunning_) timerRunning_ = SetTimer(hwnd_, kTimerId, USER_TIMER_MINIMUM, nullptr) != 0;
}

std::array<int, 3> TbsBusinessSkinForm::Steps() const {
  return {captionFade_.Step(), buttons_[0].hover.Step(), buttons_[1].hover.Step()};
}

void TbsBusinessSkinForm::OnTimer() {
  const auto now = TransitionClock::now();
  const auto shown = Steps();
  bool more = captionFade_.Advance(now);
  for (ButtonState& b : buttons_) more = b.hover.Advance(now) || more;
  if (Steps() != shown) PaintFrame();
  if (!more) {
    KillTimer(hwnd_, kTimerId);
    timerRunning_ = false;
  }
}

void TbsBusinessSkinForm::ShowWindowMenu(bool byKeyboard) {
  if (!hwnd_) return;
  RECT window{};
  GetWindowRect(hwnd_, &window);
  const frame::Rect button = frame::CaptionButtonRect(CaptionButton::Menu, window.right - window.left, metrics_);
  pressed_ = Zone::MenuButton;
  pressedInside_ = true;
  PaintFrame();
  TrackWindowMenu({window.left + button.left, window.top + button.bottom}, byKeyboard);
  pressed_ = Zone::None;
  PaintFrame();
}

void TbsBusinessSkinForm::TrackWindowMenu(POINT at, bool byKeyboard) {
  if (!windowMenu_) return;
  // Opened from the keyboard, the item starts highlighted so Enter takes it, as with the
  // system's own window menu; the menu's loop picks the key up from the queue.
  if (byKeyboard) PostMessageW(hwnd_, WM_KEYDOWN, VK_DOWN, 0);
  const UINT cmd = static_cast<UINT>(TrackPopupMenu(windowMenu_.get(),
                                                    TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                                                    at.x, at.y, 0, hwnd_, nullptr));
  DropPressOnMenuButton();
  if (cmd == SC_CLOSE) RequestClose();
}

// A press outside an open menu ends the menu and, under Wine at least, is left in the queue
// for the window below. On the menu button it would open the menu again at once: a press there
// is meant to close it, like the second press on any menu button.
void TbsBusinessSkinForm::DropPressOnMenuButton() {
  for (const UINT msg : {UINT{WM_NCLBUTTONDOWN}, UINT{WM_NCLBUTTONDBLCLK}}) {
    MSG queued{};
    if (!PeekMessageW(&queued, hwnd_, msg, msg, PM_NOREMOVE | PM_NOYIELD)) continue;
    if (ZoneAt(queued.lParam) != Zone::MenuButton) continue;
    PeekMessageW(&queued, hwnd_, msg, msg, PM_REMOVE | PM_NOYIELD);
  }
}

// The close button and the window menu close the way Alt+F4 does, so the host sees WM_CLOSE
// from every one of them.
void TbsBusinessSkinForm::RequestClose() { SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0); }

bool TbsBusinessSkinForm::OnButtonDown(Zone zone) {
  if (!IsButton(zone)) return false;
  if (zone == Zone::MenuButton) {
    // Like the system's menu icon: the menu opens as the button goes down.
    ShowWindowMenu();
    return true;
  }
  pressed_ = zone;
  pressedInside_ = true;
  SetCapture(hwnd_);
  PaintFrame();
  return true;
}

bool TbsBusinessSkinForm::OnCapturedMouse(UINT msg, LPARAM clientPoint) {
  if (pressed_ == Zone::None) return false;
  POINT p{GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
  ClientToScreen(hwnd_, &p);
  const bool inside = ZoneAt(p) == pressed_;
  if (msg == WM_MOUSEMOVE) {
    if (inside != pressedInside_) {
      pressedInside_ = inside;
      PaintFrame();
    }
    return true;
  }
  // WM_LBUTTONUP: a click counts only if released over the button it went down on.
  const Zone released = pressed_;
  ReleaseCapture();
  pressed_ = Zone::None;
  PaintFrame();
  if (inside && released == Zone::CloseButton) RequestClose();
  return true;
}

void TbsBusinessSkinForm::MoveSizeLimits(MINMAXINFO& info) const {
  RECT monitor{};
  const RECT work = WorkAreaOf(hwnd_, &monitor);
  const frame::SizeLimits l = frame::FrameSizeLimits(metrics_, ToRect(work));
  info.ptMinTrackSize = {l.minWidth, l.minHeight};
  info.ptMaxTrackSize = {l.maxWidth, l.maxHeight};
  info.ptMaxSize = {l.maxWidth, l.maxHeight};
  // Relative to the monitor, as the system expects.
  info.ptMaxPosition = {work.left - monitor.left, work.top - monitor.top};
}

void TbsBusinessSkinForm::OnEnterSizeMove() {
  snap_ = {};
  GetWindowRect(hwnd_, &moveStart_);
  GetCursorPos(&moveStartPointer_);
  moving_ = true;
}

void TbsBusinessSkinForm::OnMoving(RECT& proposed) {
  POINT pointer{};
  GetCursorPos(&pointer);
  frame::Rect r = ToRect(proposed);
  // Some systems offset the next proposal from the rect we returned, others from where the
  // drag began; working from the pointer's travel keeps a snapped edge from sticking.
  if (moving_) {
    const int left = moveStart_.left + pointer.x - moveStartPointer_.x;
    const int top = moveStart_.top + pointer.y - moveStartPointer_.y;
    r = {left, top, left + r.Width(), top + r.Height()};
  }
  const frame::Rect snapped =
      frame::SnapMove(r, ToRect(WorkAreaOf(hwnd_)), {pointer.x, pointer.y}, snap_, metrics_.snapDistance);
  proposed = {snapped.left, snapped.top, snapped.right, snapped.bottom};
}

// Some default handlers (WM_SETTEXT, WM_SETICON) draw the system caption straight onto the
// window; with WS_VISIBLE briefly off they only do their bookkeeping.
LRESULT TbsBusinessSkinForm::DefWithoutPainting(UINT msg, WPARAM wp, LPARAM lp) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  const bool visible = (style & WS_VISIBLE) != 0;
  if (visible) SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
  const LRESULT r = DefWindowProcW(hwnd_, msg, wp, lp);
  if (visible) SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  PaintFrame();
  return r;
}

bool TbsBusinessSkinForm::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (!hwnd_ || hwnd != hwnd_) return false;
  result = 0;
  if (msg == WM_NCDESTROY) {
    Detach();
    return false;
  }
  // Every message belongs to one group at most; the other groups pass it by.
  return OnFrameMessage(msg, wp, lp, result) || OnLookMessage(msg, wp, lp, result) ||
         OnMoveSizeMessage(msg, wp, lp, result) || OnMouseMessage(msg, wp, lp) || OnMenuMessage(msg, wp, lp);
}

void TbsBusinessSkinForm::Detach() {
  if (timerRunning_) KillTimer(hwnd_, kTimerId);
  timerRunning_ = false;
  hwnd_ = nullptr;
}

Zone TbsBusinessSkinForm::ZoneAt(LPARAM screenPoint) const {
  return ZoneAt({GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)});
}

bool TbsBusinessSkinForm::OnFrameMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_NCCALCSIZE: {
      if (IsIconic(hwnd_)) return false;
      RECT& r = wp ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : *reinterpret_cast<RECT*>(lp);
      const frame::Rect c = frame::ClientRect(r.right - r.left, r.bottom - r.top, metrics_);
      r = {r.left + c.left, r.top + c.top, r.left + c.right, r.top + c.bottom};
      return true;
    }
    case WM_NCHITTEST: {
      const Zone zone = ZoneAt(lp);
      if (zone == Zone::Client || zone == Zone::None) return false;
      result = HitCode(zone);
      return true;
    }
    case WM_NCPAINT:
    case kNcUahDrawCaption:
    case kNcUahDrawFrame:
      PaintFrame();
      return true;
    case WM_PRINT:
      OnPrint(reinterpret_cast<HDC>(wp), lp);
      return true;
  }
  return false;
}

bool TbsBusinessSkinForm::OnLookMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_NCACTIVATE:
      // Minimised, the system draws the window's icon title itself.
      if (IsIconic(hwnd_)) return false;
      active_ = wp != FALSE;
      captionFade_.SetTarget(active_, TransitionClock::now());
      StartAnimation();
      PaintFrame();
      result = TRUE;
      return true;
    case WM_TIMER:
      if (wp != kTimerId) return false;
      OnTimer();
      return true;
    case WM_SETTEXT:
    case WM_SETICON:
      result = DefWithoutPainting(msg, wp, lp);
      return true;
  }
  return false;
}

bool TbsBusinessSkinForm::OnMoveSizeMessage(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_SIZE:
      ApplyOutline();
      PaintFrame();
      return false;
    case WM_GETMINMAXINFO:
      MoveSizeLimits(*reinterpret_cast<MINMAXINFO*>(lp));
      return true;
    case WM_ENTERSIZEMOVE:
      OnEnterSizeMove();
      return false;
    case WM_EXITSIZEMOVE:
      moving_ = false;
      return false;
    case WM_MOVING:
      OnMoving(*reinterpret_cast<RECT*>(lp));
      result = TRUE;
      return true;
  }
  return false;
}

bool TbsBusinessSkinForm::OnMouseMessage(UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_NCMOUSEMOVE: {
      const Zone zone = ZoneAt(lp);
      SetHot(zone);
      if (!trackingLeave_) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_NONCLIENT, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&t) != FALSE;
      }
      // The system would hot-track its own close button over ours.
      return IsButton(zone);
    }
    case WM_NCMOUSELEAVE:
      trackingLeave_ = false;
      SetHot(Zone::None);
      return false;
    case WM_MOUSEMOVE:
      if (OnCapturedMouse(msg, lp)) return true;
      SetHot(Zone::None);
      return false;
    case WM_LBUTTONUP:
      return OnCapturedMouse(msg, lp);
    case WM_CAPTURECHANGED:
      if (pressed_ != Zone::None && reinterpret_cast<HWND>(lp) != hwnd_) {
        pressed_ = Zone::None;
        PaintFrame();
      }
      return false;
    case WM_NCLBUTTONDOWN:
      return OnButtonDown(ZoneAt(lp));
    case WM_NCLBUTTONDBLCLK: {
      // A double click is a second press on a button and nothing at all elsewhere: no
      // maximising from the caption or the edges.
      const Zone zone = ZoneAt(lp);
      if (OnButtonDown(zone)) return true;
      return zone != Zone::Client && zone != Zone::None;
    }
    case WM_NCLBUTTONUP:
      return IsButton(ZoneAt(lp));
  }
  return false;
}

bool TbsBusinessSkinForm::OnMenuMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CONTEXTMENU: {
      // The default handling of a right click on the caption opens the system menu, with items
      // this frame does not offer; its own window menu comes up at the pointer instead.
      if (lp == -1 || reinterpret_cast<HWND>(wp) != hwnd_) return false;
      const Zone zone = ZoneAt(lp);
      if (zone == Zone::Client || zone == Zone::None) return false;
      TrackWindowMenu({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, false);
      return true;
    }
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case SC_KEYMENU:
          // Alt+Space opens the window menu; a lone Alt has no menu bar to go to.
          if (lp == ' ') ShowWindowMenu(true);
          return true;
        case SC_MOUSEMENU:
          ShowWindowMenu();
          return true;
        case SC_MAXIMIZE:
          return true;
      }
      return false;
  }
  return false;
}

}  // namespace controls
