// The skinned speed button: the skin's big tool button with a glyph, a centred caption, a hover
// cross-fade and a tooltip. It never takes the keyboard focus.
#pragma once

#include "controls/accessible_win.h"
#include "controls/button_layout.h"
#include "controls/fallback_font_win.h"
#include "controls/gdi_win.h"
#include "controls/press_time.h"
#include "controls/transition.h"
#include "controls/window_win.h"
#include "platform/wide_win.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace controls {

// To assistive technology a push button named by its caption, whose default action presses it.
class TbsSkinSpeedButton final : private AccessibleSource {
 public:
  static constexpr int kHeight = kSkinButtonHeight;
  static constexpr int kInset = 3;
  static constexpr int kGlyphGap = 1;
  static constexpr int kHintInitialMs = 500;
  static constexpr int kHintAutoPopMs = 2500;

  enum class Look { Normal, Hovered, Pressed };

  TbsSkinSpeedButton() = default;
  TbsSkinSpeedButton(const TbsSkinSpeedButton&) = delete;
  TbsSkinSpeedButton& operator=(const TbsSkinSpeedButton&) = delete;

  // The window text is the caption; the skin sets the height.
  bool Create(HWND parent, int x, int y, int width, std::wstring_view caption);
  bool Create(HWND parent, int x, int y, int width, std::string_view utf8Caption) {
    return Create(parent, x, y, width, std::wstring_view(platform::Widen(utf8Caption)));
  }

  // The tooltip's text; empty shows none.
  void SetHint(std::wstring_view hint);
  void SetHint(std::string_view utf8Hint) { SetHint(std::wstring_view(platform::Widen(utf8Hint))); }
  // Borrowed: the caller keeps the bitmap alive while the button shows it, so both buttons
  // can share one. The colour of its bottom-left pixel is transparent.
  void SetGlyph(HBITMAP glyph);
  // The caption's font, the host's choice: a face, a height as LOGFONT has it (negative: the
  // character height in pixels), bold or not. Until it is given the caption is not drawn.
  void SetCaptionFont(const wchar_t* face, int height, bool bold);
  // The key that presses the button, as assistive technology announces it; the host handles
  // the key itself.
  void SetKeyboardShortcut(std::wstring_view key) { shortcut_ = key; }
  // What assistive technology reads beyond the caption: a description, and the default action's
  // name in the interface's language ("Press" until the host names it).
  void SetDescription(std::wstring_view text) { description_ = text; }
  void SetDefaultActionName(std::wstring_view name) { defaultAction_ = name; }

  // Runs on the UI thread after a click, with the time of the message that gave the press: a
  // click's button going down, a key, an assistive technology's call. Input taken from the
  // queue late is told from input given late by it. It may destroy the button.
  std::function<void(PressTime given)> OnClick;
  // What a click does, given by the message being handled (a key the host takes for the
  // button): OnClick, unless the button is disabled. It may destroy the button.
  void Press();

  HWND Hwnd() const { return window_.Hwnd(); }
  HWND Tooltip() const { return tooltip_; }
  HFONT CaptionFont() const { return font_.Requested(); }
  Look CurrentLook() const;
  double FadeFactor() const { return fade_.Factor(); }
  int FadeAlpha() const { return fade_.Alpha(); }
  // Where the glyph and the caption lines go, in client coordinates.
  ButtonBlock Layout() const;

 private:
  friend LRESULT CALLBACK ForwardToMember<TbsSkinSpeedButton>(HWND, UINT, WPARAM, LPARAM);
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

  void CreateTooltip();
  void MouseMove(POINT pt);
  void MouseLeave();
  void TrackLeave();
  // Hover as the pointer stands now, when no move will tell.
  void FollowPointer();
  void ButtonDown();
  void ButtonUp(POINT pt);
  void PressGiven(PressTime given);
  void RunDefaultActionPress();
  void SetHovered(bool hovered);
  void FadeTick();
  bool Inside(POINT pt) const;
  // The pointer is over the button now and no other window covers it there.
  bool PointerOver() const;

  void Paint(HDC dc) const;
  void PaintFaces(HDC dc, const RECT& client) const;
  void PaintParentBackground(HDC dc) const;
  void PaintGlyph(HDC dc, const Rect& where) const;
  void PaintCaption(HDC dc, const std::vector<std::wstring_view>& lines, const ButtonBlock& block) const;
  ButtonBlock Arrange(const std::wstring& caption, std::vector<std::wstring_view>* lines) const;

  AccessibleFacts Facts() const override;
  void DoDefaultAction() override;

  HWND tooltip_ = nullptr;
  FallbackFont font_;
  HBITMAP glyph_ = nullptr;
  SIZE glyphSize_{};
  COLORREF glyphTransparent_ = Ref(skin::kBigButtonGlyphTransparent);
  std::wstring hint_;
  Transition fade_{kButtonFadeStep};
  bool hovered_ = false;
  bool pressed_ = false;   // went down here and holds the capture
  bool tracking_ = false;  // TrackMouseEvent asked for WM_MOUSELEAVE
  PressTime pressedAt_;    // the button going down
  // Given by assistive technologies' calls, each to run once its posted message comes.
  std::deque<PressTime> defaultActionPresses_;
  std::wstring shortcut_;
  std::wstring description_;
  std::wstring defaultAction_ = L"Press";
  AccessibleServer accessible_{*this};
  ControlWindow window_;  // last: see ControlWindow
};

}  // namespace controls
