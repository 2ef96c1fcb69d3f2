/*
 * Draws a panel as a vertical gradient inside two one-pixel bevel rings and answers its window
 * messages. WM_PAINT and WM_PRINTCLIENT share PaintFace, so the background a child borrows for its
 * corners matches the panel. Messages go to the accessibility server first, then the switch, then
 * DefWindowProcW.
 */
#include "controls/skin_panel_win.h"

namespace controls {

namespace {

constexpr wchar_t kPanelClass[] = L"SdSkinPanel";

// One bevel ring: light on the top and left, dark on the bottom and right.
void Bevel(HDC dc, const RECT& r, COLORREF light, COLORREF dark) {
  Fill(dc, {r.left, r.top, r.right, r.top + 1}, light);
  Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, light);
  // Dark is filled last, so it takes the top-right and bottom-left corner pixels that both colours
  // cover.
  Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, dark);
  Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, dark);
}

}  // namespace

bool TbsSkinPanel::Create(HWND parent, int x, int y, int width, int height, std::wstring_view caption) {
  // Repainted whole on resizing: the gradient spans the whole height.
  static const ATOM atom = RegisterControlClass(kPanelClass, CS_HREDRAW | CS_VREDRAW, ForwardToMember<TbsSkinPanel>);
  if (!atom) return false;
  caption_ = caption;
  // WS_CLIPCHILDREN keeps WM_PAINT from drawing over the child controls.
  CreateWindowExW(0, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height, parent, nullptr,
                  GetModuleHandleW(nullptr), this);
  return Hwnd() != nullptr;
}

RECT TbsSkinPanel::ChildArea() const {
  RECT r{};
  GetClientRect(Hwnd(), &r);
  // The inset of 2 covers both bevel rings: a 200 by 100 client gives {2, 2, 198, 98}.
  InflateRect(&r, -kChildInset, -kChildInset);
  return r;
}

void TbsSkinPanel::PaintFace(HDC dc, const RECT& client) {
  Gradient(dc, client, Ref(skin::kPanelFaceTop), Ref(skin::kPanelFaceBottom), GRADIENT_FILL_RECT_V);
  Bevel(dc, client, Ref(skin::kPanelOuterLight), Ref(skin::kPanelOuterDark));
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  Bevel(dc, inner, Ref(skin::kPanelInnerLight), Ref(skin::kPanelInnerDark));
}

AccessibleFacts TbsSkinPanel::Facts() const {
  AccessibleFacts facts;
  facts.role = ROLE_SYSTEM_GROUPING;
  facts.focusable = false;
  return facts;
}

LRESULT TbsSkinPanel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT answer = 0; accessible_.HandleMessage(Hwnd(), msg, wp, lp, answer)) return answer;
  switch (msg) {
    case WM_ERASEBKGND:
      // Claims the background as erased; WM_PAINT covers the whole client, so erasing first would
      // only flicker.
      return 1;
    case WM_PAINT: {
      PaintScope ps(Hwnd());
      RECT client;
      GetClientRect(Hwnd(), &client);
      BufferedDc buffer(ps.Dc(), client);
      PaintFace(buffer.Dc(), client);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(Hwnd(), &client);
      PaintFace(reinterpret_cast<HDC>(wp), client);
      return 0;
    }
    // Sent rather than posted, so the parent's answer returns to the child and WM_NOTIFY's pointer
    // stays valid throughout.
    case WM_COMMAND:
    case WM_NOTIFY:
      // Children's notifications belong to the window that placed them here.
      return SendMessageW(GetParent(Hwnd()), msg, wp, lp);
  }
  return DefWindowProcW(Hwnd(), msg, wp, lp);
}

}  // namespace controls
