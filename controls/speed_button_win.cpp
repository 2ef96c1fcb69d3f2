#include "controls/speed_button_win.h"

#include "controls/skin_colors.h"

#include <commctrl.h>

#include "platform/common_controls_win.h"

namespace controls {

namespace {

constexpr wchar_t kButtonClass[] = L"SdSkinSpeedButton";
constexpr UINT_PTR kFadeTimer = 1;
// Posted by the default action: the press runs from the message loop, after the client's call
// has returned. It carries nothing: any program can post it.
constexpr UINT kPressMessage = WM_USER + 1;
constexpr int kCornerDiameter = 7;

// BlueMorph's big tool button: a glossy upper half over a body that lightens toward the
// bottom; hovered and pressed take the frame's caption-button blues. No face colour is pure
// black or white, so the caption always stands out.
struct FaceColors {
  skin::Rgb border;
  skin::Rgb rim;  // the line just inside the border along the top
  skin::Rgb glossTop, glossBottom;
  skin::Rgb bodyTop, bodyBottom;
};

constexpr FaceColors kNormalFace{{0x6A, 0x82, 0xA3}, {0xF8, 0xFA, 0xFD}, {0xEE, 0xF3, 0xF9},
                                 {0xD6, 0xE1, 0xEE}, {0xC1, 0xD1, 0xE5}, {0xD9, 0xE5, 0xF2}};
constexpr FaceColors kHoveredFace{skin::kButtonEdge,      skin::kHighlight,
                                  skin::kButtonTopHot,    skin::Mix(skin::kButtonTopHot, skin::kButtonBottomHot, 0.4),
                                  skin::kButtonBottomHot, skin::Mix(skin::kButtonBottomHot, skin::kButtonTopHot, 0.35)};
// Pressed is darker and shaded along the top, as if pushed in.
constexpr FaceColors kPressedFace{skin::kOutline,
                                  skin::kButtonTopPressed,
                                  skin::kButtonTopPressed,
                                  skin::Mix(skin::kButtonTopPressed, skin::kButtonBottomPressed, 0.5),
                                  skin::Mix(skin::kButtonTopPressed, skin::kButtonBottomPressed, 0.6),
                                  skin::kButtonBottomPressed};

void DrawFace(HDC dc, const RECT& r, const FaceColors& c) {
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  // RoundRect regions leave out the right and bottom edge, hence the extra pixel.
  RegionHandle shape(CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, kCornerDiameter, kCornerDiameter));
  // Clip regions are in device units: right only because faces are drawn into buffers whose
  // origin is the button's corner.
  SelectClipRgn(dc, shape.get());
  int mid = r.top + h / 2;
  Gradient(dc, {r.left, r.top, r.right, mid}, Ref(c.glossTop), Ref(c.glossBottom), GRADIENT_FILL_RECT_V);
  Gradient(dc, {r.left, mid, r.right, r.bottom}, Ref(c.bodyTop), Ref(c.bodyBottom), GRADIENT_FILL_RECT_V);
  Fill(dc, {r.left + 2, r.top + 1, r.left + w - 2, r.top + 2}, Ref(c.rim));
  SelectClipRgn(dc, nullptr);
  FrameRegion(dc, shape.get(), Ref(c.border));
}

ATOM RegisterButtonClass() {
  static const ATOM atom = [] {
    platform::StartCommonControls(ICC_BAR_CLASSES);  // the tooltip class
    // No CS_DBLCLKS: a quick second click is a second click, not a double click.
    return RegisterControlClass(kButtonClass, CS_HREDRAW | CS_VREDRAW, ForwardToMember<TbsSkinSpeedButton>);
  }();
  return atom;
}

POINT PointFrom(LPARAM lp) { return {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))}; }

// Every press is read here, from the message being handled: its time, and the thread's tick now.
PressTime PressOfThisMessage() { return {static_cast<std::uint32_t>(GetMessageTime()), GetTickCount()}; }

}  // namespace

bool TbsSkinSpeedButton::Create(HWND parent, int x, int y, int width, std::wstring_view caption) {
  if (!RegisterButtonClass()) return false;
  std::wstring text(caption);
  CreateWindowExW(0, kButtonClass, text.c_str(), WS_CHILD | WS_VISIBLE, x, y, width, kHeight, parent, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (!Hwnd()) return false;
  CreateTooltip();
  return true;
}

void TbsSkinSpeedButton::CreateTooltip() {
  tooltip_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!tooltip_) return;
  // The V2 size is accepted by both the old and the version 6 common controls.
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = Hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(Hwnd());
  ti.lpszText = hint_.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(kHintInitialMs, 0));
  SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kHintAutoPopMs, 0));
}

void TbsSkinSpeedButton::SetHint(std::wstring_view hint) {
  hint_ = hint;
  if (!tooltip_) return;
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = Hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(Hwnd());
  ti.lpszText = hint_.data();
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TbsSkinSpeedButton::SetGlyph(HBITMAP glyph) {
  glyph_ = glyph;
  glyphSize_ = {};
  BITMAP bm{};
  if (glyph && GetObjectW(glyph, sizeof(bm), &bm)) {
    glyphSize_ = {bm.bmWidth, bm.bmHeight};
    MemoryDc dc;
    dc.Select(glyph);
    glyphTransparent_ = GetPixel(dc.Get(), 0, bm.bmHeight - 1);
  }
  if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void TbsSkinSpeedButton::SetCaptionFont(const wchar_t* face, int height, bool bold) {
  font_ = FallbackFont(face, height, bold);
  if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

TbsSkinSpeedButton::Look TbsSkinSpeedButton::CurrentLook() const {
  if (pressed_ && hovered_) return Look::Pressed;
  return hovered_ ? Look::Hovered : Look::Normal;
}

ButtonBlock TbsSkinSpeedButton::Layout() const {
  std::vector<std::wstring_view> lines;
  std::wstring caption = WindowText(Hwnd());
  return Arrange(caption, &lines);
}

ButtonBlock TbsSkinSpeedButton::Arrange(const std::wstring& caption, std::vector<std::wstring_view>* lines) const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  Rect inner{client.left + kInset, client.top + kInset, client.right - kInset, client.bottom - kInset};
  const Size glyph{glyphSize_.cx, glyphSize_.cy};
  lines->clear();
  if (!font_) return LayoutBlock(inner, glyph, kGlyphGap, {}, 0);
  MemoryDc dc;
  const MeasureText measure = font_.Measure(dc.Get());
  *lines = WrapWords(caption, CaptionWidth(inner, glyph, kGlyphGap), measure);
  std::vector<int> widths;
  for (auto line : *lines) widths.push_back(measure(line));
  return LayoutBlock(inner, glyph, kGlyphGap, widths, font_.Metrics(dc.Get()).tmHeight);
}

bool TbsSkinSpeedButton::Inside(POINT pt) const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  return PtInRect(&client, pt) != FALSE;
}

bool TbsSkinSpeedButton::PointerOver() const {
  POINT at{};
  return GetCursorPos(&at) && WindowFromPoint(at) == Hwnd();
}

void TbsSkinSpeedButton::SetHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  // The timer only says when to look at the clock, as often as Windows allows: at its clock's
  // resolution a 20 ms timer fires every 31 ms, and late whenever the queue is busy.
  if (fade_.SetTarget(hovered, TransitionClock::now())) SetTimer(Hwnd(), kFadeTimer, USER_TIMER_MINIMUM, nullptr);
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void TbsSkinSpeedButton::FadeTick() {
  const int shown = fade_.Step();
  if (!fade_.Advance(TransitionClock::now())) KillTimer(Hwnd(), kFadeTimer);
  if (fade_.Step() != shown) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void TbsSkinSpeedButton::MouseMove(POINT pt) {
  // Without the capture moves arrive only from inside; with it they say whether the
  // pointer is still over the button.
  SetHovered(Inside(pt));
  if (hovered_ && !tracking_) TrackLeave();
}

void TbsSkinSpeedButton::TrackLeave() {
  TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, Hwnd(), 0};
  tracking_ = TrackMouseEvent(&tme) != FALSE;
  // A move taken from the queue after the pointer went on, or onto a window that now covers
  // the button: Windows answers the request with a leave at once, Wine tracks nothing and
  // posts nothing. The button posts one itself; a second finds the button left already.
  if (!PointerOver()) PostMessageW(Hwnd(), WM_MOUSELEAVE, 0, 0);
}

void TbsSkinSpeedButton::MouseLeave() {
  tracking_ = false;
  // While the button holds the capture its moves say where the pointer is.
  if (GetCapture() != Hwnd()) FollowPointer();
}

void TbsSkinSpeedButton::FollowPointer() {
  if (!PointerOver()) {
    SetHovered(false);
  } else if (hovered_ && !tracking_) {
    TrackLeave();  // a leave for an earlier request, or the capture's end: still over it
  }
}

void TbsSkinSpeedButton::ButtonDown() {
  // No SetFocus: the window that had the keyboard focus keeps it. A click is given when the
  // button goes down; its release may come after the action that was running then.
  pressedAt_ = PressOfThisMessage();
  pressed_ = true;
  SetCapture(Hwnd());
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void TbsSkinSpeedButton::ButtonUp(POINT pt) {
  bool click = pressed_ && Inside(pt);
  pressed_ = false;
  if (GetCapture() == Hwnd()) ReleaseCapture();
  InvalidateRect(Hwnd(), nullptr, FALSE);
  // Last thing done here: the handler may close the window and destroy this button.
  if (click) PressGiven(pressedAt_);
}

void TbsSkinSpeedButton::Press() { PressGiven(PressOfThisMessage()); }

void TbsSkinSpeedButton::PressGiven(PressTime given) {
  if (!Hwnd() || !IsWindowEnabled(Hwnd())) return;
  // A copy: the handler may destroy this button, and OnClick with it.
  auto handler = OnClick;
  if (handler) handler(given);
}

void TbsSkinSpeedButton::PaintParentBackground(HDC dc) const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // The rounded corners show whatever the parent draws there; a panel answers WM_PRINTCLIENT.
  HWND parent = GetParent(Hwnd());
  POINT origin{0, 0};
  MapWindowPoints(Hwnd(), parent, &origin, 1);
  POINT old{};
  OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void TbsSkinSpeedButton::PaintFaces(HDC dc, const RECT& client) const {
  PaintParentBackground(dc);
  if (CurrentLook() == Look::Pressed) {
    DrawFace(dc, client, kPressedFace);
    return;
  }
  DrawTransition(dc, client, fade_, [](HDC to, const RECT& area, bool hovered) {
    DrawFace(to, area, hovered ? kHoveredFace : kNormalFace);
  });
}

void TbsSkinSpeedButton::PaintGlyph(HDC dc, const Rect& where) const {
  MemoryDc source(dc);
  source.Select(glyph_);
  GdiTransparentBlt(dc, where.left, where.top, where.Width(), where.Height(), source.Get(), 0, 0, glyphSize_.cx,
                    glyphSize_.cy, glyphTransparent_);
}

void TbsSkinSpeedButton::PaintCaption(HDC dc, const std::vector<std::wstring_view>& lines,
                                      const ButtonBlock& block) const {
  SetBkMode(dc, TRANSPARENT);
  COLORREF color = Ref(!IsWindowEnabled(Hwnd())        ? skin::kBigButtonCaptionDisabled
                       : CurrentLook() == Look::Normal ? skin::kBigButtonCaption
                                                       : skin::kBigButtonCaptionActive);
  SetTextColor(dc, color);
  for (size_t i = 0; i < lines.size() && i < block.lines.size(); ++i) {
    font_.Draw(dc, block.lines[i].left, block.lines[i].top, lines[i]);
  }
}

void TbsSkinSpeedButton::Paint(HDC dc) const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  BufferedDc buffer(dc, client);
  PaintFaces(buffer.Dc(), client);
  std::wstring caption = WindowText(Hwnd());
  std::vector<std::wstring_view> lines;
  ButtonBlock block = Arrange(caption, &lines);
  if (glyph_) PaintGlyph(buffer.Dc(), block.glyph);
  PaintCaption(buffer.Dc(), lines, block);
}

AccessibleFacts TbsSkinSpeedButton::Facts() const {
  AccessibleFacts facts;
  facts.role = ROLE_SYSTEM_PUSHBUTTON;
  facts.name = WindowText(Hwnd());
  facts.description = description_;
  facts.defaultAction = defaultAction_;
  facts.keyboardShortcut = shortcut_;
  facts.focusable = false;
  return facts;
}

// A client's call reaches the window's thread as a message to COM's window for the apartment;
// its time is when the call arrived, though the thread may take it only after a long wait. The
// press keeps that time here; the posted message only says that it is due.
void TbsSkinSpeedButton::DoDefaultAction() {
  defaultActionPresses_.push_back(PressOfThisMessage());
  if (!PostMessageW(Hwnd(), kPressMessage, 0, 0)) defaultActionPresses_.pop_back();
}

// One press per message, and only one a call gave: a message that someone else posted runs
// nothing of its own, at most a press that is due anyway.
void TbsSkinSpeedButton::RunDefaultActionPress() {
  if (defaultActionPresses_.empty()) return;
  const PressTime given = defaultActionPresses_.front();
  defaultActionPresses_.pop_front();
  PressGiven(given);  // last: it may destroy this button
}

LRESULT TbsSkinSpeedButton::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT answer = 0; accessible_.HandleMessage(Hwnd(), msg, wp, lp, answer)) return answer;
  switch (msg) {
    case kPressMessage:
      RunDefaultActionPress();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintScope ps(Hwnd());
      Paint(ps.Dc());
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(PointFrom(lp));
      return 0;
    case WM_MOUSELEAVE:
      MouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      ButtonDown();
      return 0;
    case WM_LBUTTONUP:
      ButtonUp(PointFrom(lp));
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lp) == Hwnd()) return 0;
      if (pressed_) {
        pressed_ = false;
        InvalidateRect(Hwnd(), nullptr, FALSE);
      }
      // The pointer may have gone while captured, and no move need follow to say so.
      FollowPointer();
      return 0;
    case WM_TIMER:
      if (wp == kFadeTimer) FadeTick();
      return 0;
    case WM_ENABLE:
      if (!wp) {
        pressed_ = false;
        SetHovered(false);
      }
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(Hwnd(), msg, wp, lp);
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return r;
    }
    case WM_DESTROY:
      KillTimer(Hwnd(), kFadeTimer);
      if (tooltip_) DestroyWindow(tooltip_);
      tooltip_ = nullptr;
      return 0;
  }
  return DefWindowProcW(Hwnd(), msg, wp, lp);
}

}  // namespace controls
