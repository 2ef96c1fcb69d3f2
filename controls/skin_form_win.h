// The skinned window frame: takes over a top-level window's non-client area and draws its own
// caption, borders, outline and caption buttons, with the window menu, resizing and magnetic
// edges. The host's window procedure calls HandleMessage first:
//
//   LRESULT r;
//   if (skinForm.HandleMessage(hwnd, msg, wp, lp, r)) return r;
//
// and calls Attach once the window exists (WM_CREATE is a good place). The caption shows the
// window's text. Closing (close button, window menu, Alt+F4) reaches the host as WM_CLOSE, via
// WM_SYSCOMMAND/SC_CLOSE; what closing means is the host's business.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <type_traits>

#include "controls/fallback_font_win.h"
#include "controls/frame_geometry.h"
#include "controls/gdi_win.h"
#include "controls/transition.h"

namespace controls {

class TbsBusinessSkinForm {
 public:
  // The form's animation timer; hosts keep their own timer ids away from it.
  static constexpr UINT_PTR kTimerId = 0x5346;

  TbsBusinessSkinForm() = default;
  ~TbsBusinessSkinForm() = default;
  TbsBusinessSkinForm(const TbsBusinessSkinForm&) = delete;
  TbsBusinessSkinForm& operator=(const TbsBusinessSkinForm&) = delete;

  // Gives the window the sizing frame and system menu the form relies on, makes the window
  // menu, recalculates the frame and applies the outline. The system menu stays as it is.
  void Attach(HWND hwnd);
  HWND Hwnd() const { return hwnd_; }

  // A host that scales its layout may hand over adjusted metrics; the frame is redone.
  void SetMetrics(const frame::FrameMetrics& metrics);
  const frame::FrameMetrics& Metrics() const { return metrics_; }

  // True when the message was handled and `result` is the answer; false to let the host go on.
  bool HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

  // Opens the window menu below its caption button; from the keyboard with its item selected.
  void ShowWindowMenu(bool byKeyboard = false);
  // The window menu's one item closes the window, showing only "Alt+F4".
  HMENU WindowMenu() const { return windowMenu_.get(); }

  // For tests and the host: state of the look.
  bool Active() const { return active_; }
  bool Animating() const { return timerRunning_; }
  double CaptionFactor() const { return captionFade_.Factor(); }
  double ButtonFactor(frame::CaptionButton b) const { return Button(b).hover.Factor(); }

 private:
  struct ButtonState {
    Transition hover{kFrameTransitionStep};
    bool hot = false;
  };
  struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
  };

  ButtonState& Button(frame::CaptionButton b) { return buttons_[Index(b)]; }
  const ButtonState& Button(frame::CaptionButton b) const { return buttons_[Index(b)]; }
  static int Index(frame::CaptionButton b) { return b == frame::CaptionButton::Menu ? 0 : 1; }

  // The groups of messages HandleMessage passes on, with its answer: the frame's area, hit zones
  // and painting; its look (activation, the animation timer, the system's own caption drawing);
  // moving and sizing; the pointer on the frame and its buttons; the window menu.
  bool OnFrameMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  bool OnLookMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  bool OnMoveSizeMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  bool OnMouseMessage(UINT msg, WPARAM wp, LPARAM lp);
  bool OnMenuMessage(UINT msg, WPARAM wp, LPARAM lp);
  void Detach();

  SIZE OuterSize() const;
  frame::Zone ZoneAt(POINT screen) const;
  frame::Zone ZoneAt(LPARAM screenPoint) const;  // as mouse messages pack it
  void ApplyOutline();
  void TrackWindowMenu(POINT at, bool byKeyboard);
  void DropPressOnMenuButton();
  void RequestClose();
  void PaintFrame();
  void Render(HDC dc, int width, int height);
  void SetHot(frame::Zone zone);
  void StartAnimation();
  // The step each transition shows, the caption's first.
  std::array<int, 3> Steps() const;
  void OnTimer();
  bool OnButtonDown(frame::Zone zone);
  bool OnCapturedMouse(UINT msg, LPARAM clientPoint);
  void OnPrint(HDC dc, LPARAM flags);
  void MoveSizeLimits(MINMAXINFO& info) const;
  void OnEnterSizeMove();
  void OnMoving(RECT& proposed);
  LRESULT DefWithoutPainting(UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  frame::FrameMetrics metrics_;
  SIZE outlineSize_{-1, -1};
  bool active_ = false;
  Transition captionFade_{kFrameTransitionStep};
  ButtonState buttons_[2];
  bool trackingLeave_ = false;
  bool timerRunning_ = false;
  // The caption button the left mouse button went down on, while it is held.
  frame::Zone pressed_ = frame::Zone::None;
  bool pressedInside_ = false;
  frame::SnapState snap_;
  bool moving_ = false;
  RECT moveStart_{};
  POINT moveStartPointer_{};
  FallbackFont captionFont_;
  std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter> windowMenu_;
};

}  // namespace controls
