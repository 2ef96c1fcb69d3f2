// The skinned panel.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "controls/accessible_win.h"
#include "controls/gdi_win.h"
#include "controls/window_win.h"
#include "platform/wide_win.h"

namespace controls {

// A child window with the skin's panel face; children go inside ChildArea(), the client area
// less the bevel. Its caption is never drawn, nor is it the window text: assistive technology
// would read it out. To them the panel is an unnamed grouping of its controls.
class TbsSkinPanel final : private AccessibleSource {
 public:
  static constexpr int kChildInset = 2;

  TbsSkinPanel() = default;
  TbsSkinPanel(const TbsSkinPanel&) = delete;
  TbsSkinPanel& operator=(const TbsSkinPanel&) = delete;

  bool Create(HWND parent, int x, int y, int width, int height, std::wstring_view caption);
  bool Create(HWND parent, int x, int y, int width, int height, std::string_view utf8Caption) {
    return Create(parent, x, y, width, height, std::wstring_view(platform::Widen(utf8Caption)));
  }

  HWND Hwnd() const { return window_.Hwnd(); }
  const std::wstring& Caption() const { return caption_; }
  RECT ChildArea() const;

  // Paints the panel face; also answers WM_PRINTCLIENT, which children use for their
  // see-through corners.
  static void PaintFace(HDC dc, const RECT& client);

 private:
  friend LRESULT CALLBACK ForwardToMember<TbsSkinPanel>(HWND, UINT, WPARAM, LPARAM);
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  AccessibleFacts Facts() const override;

  std::wstring caption_;
  AccessibleServer accessible_{*this};
  ControlWindow window_;  // last: see ControlWindow
};

}  // namespace controls
