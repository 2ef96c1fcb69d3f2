// The skin form on a real window (under Wine in the cross build's test run).
#include "controls/skin_form_win.h"
#include "controls/window_win.h"

#include "controls/fallback_font_win.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The window's outer size in pixels. The expectations below are worked out from it, for example a
// client area of 661 x 120 once the frame takes 7 px at the left, right and bottom and 30 px at
// the top.
constexpr int kW = 675;
constexpr int kH = 157;
// Screen position that SetUp restores before each test. It leaves room for the backdrop to stick
// out 50 px on every side and keeps the window clear of the small one at 0,0.
constexpr int kLeft = 200;
constexpr int kTop = 150;

// Records what the form passes on; closing is only counted so the window survives the test.
struct Host {
  controls::TbsBusinessSkinForm form;
  HWND hwnd = nullptr;
  int closes = 0;
  int menusOpened = 0;
  int shownOrHidden = 0;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (host) {
    if (msg == WM_WINDOWPOSCHANGED &&
        (reinterpret_cast<const WINDOWPOS*>(lp)->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0)
      ++host->shownOrHidden;
    LRESULT r = 0;
    if (host->form.HandleMessage(hwnd, msg, wp, lp, r)) return r;
    if (msg == WM_CREATE) host->form.Attach(hwnd);
    if (msg == WM_CLOSE) {
      ++host->closes;
      return 0;
    }
    if (msg == WM_INITMENUPOPUP) ++host->menusOpened;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Paints the whole client area magenta, so a pixel that shows through a cut corner of the form can
// be told from the form's own colours.
LRESULT CALLBACK BackdropProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd, &r);
    controls::Fill(reinterpret_cast<HDC>(wp), r, RGB(255, 0, 255));
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Runs the thread's messages until done() holds, or for ms when it never does; true when done.
// A check of what input or a timer brings waits for it here: on a loaded machine both come late.
// done() is asked with the queue empty, so what the messages drew has gone to the screen.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    Sleep(5);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
  return done();
}
void Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}
// How long a check waits for what input or a timer brings before it calls it missing.
constexpr DWORD kPatience = 5000;

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = L"FrameTestHost";
  RegisterClassW(&wc);
  wc.lpfnWndProc = BackdropProc;
  // No class brush, because BackdropProc does the erasing itself.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = L"FrameTestBackdrop";
  RegisterClassW(&wc);
  done = true;
}

// One window for the whole suite: without a window manager Wine waits two seconds for every
// top-level window that is hidden or destroyed, so each test resets it instead.
class SkinForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterClasses();
    backdrop_ = CreateWindowExW(0, L"FrameTestBackdrop", L"", WS_POPUP | WS_VISIBLE, kLeft - 50, kTop - 50, kW + 100,
                                kH + 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Takes the activation when a test wants the inactive look, without covering the caption.
    other_ = CreateWindowExW(0, L"FrameTestBackdrop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    host_ = new Host;
    host_->hwnd =
        CreateWindowExW(0, L"FrameTestHost", L"\uC124\uCE58 \uD504\uB85C\uADF8\uB7A8 \uB2E4\uC6B4\uB85C\uB4DC",
                        WS_OVERLAPPEDWINDOW, kLeft, kTop, kW, kH, nullptr, nullptr, GetModuleHandleW(nullptr), host_);
    ShowWindow(host_->hwnd, SW_SHOW);
  }
  static void TearDownTestSuite() {
    DestroyWindow(host_->hwnd);
    DestroyWindow(other_);
    DestroyWindow(backdrop_);
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(host_->hwnd, nullptr);
    SetWindowPos(host_->hwnd, HWND_TOP, kLeft, kTop, kW, kH, 0);
    SetForegroundWindow(host_->hwnd);
    // Active, and done with the transition to the active look.
    PumpUntil([] { return host_->form.Active() && !host_->form.Animating(); }, kPatience);
    host_->closes = 0;
  }

  // Takes window coordinates and sends screen coordinates, so it is only right while the window
  // stands at kLeft, kTop.
  LRESULT HitAt(int x, int y) { return SendMessageW(host_->hwnd, WM_NCHITTEST, 0, MAKELPARAM(kLeft + x, kTop + y)); }
  RECT WindowRect() const {
    RECT r{};
    GetWindowRect(host_->hwnd, &r);
    return r;
  }

  // Static because the suite shares one set of windows; gtest builds a new fixture object for each
  // test.
  static Host* host_;
  static HWND backdrop_;
  static HWND other_;
};

Host* SkinForm::host_ = nullptr;
HWND SkinForm::backdrop_ = nullptr;
HWND SkinForm::other_ = nullptr;

TEST_F(SkinForm, RegionCutsTheCorners) {
  // GetWindowRgn copies into a region that already exists, so an empty one is made first and
  // deleted at the end.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(host_->hwnd, rgn), COMPLEXREGION);
  struct Case {
    int x, y;
    bool inside;
  };
  // The points come in pairs one pixel apart, on both sides of an edge. The top row runs from x =
  // 15 to kW - 16 (659), which cuts 15 px at each end, and the bottom row from 5 to kW - 6. Column
  // 0 runs from y = 22 to kH - 6.
  const Case cases[] = {
      {0, 0, false},           {14, 0, false},      {15, 0, true},      {kW - 16, 0, true}, {kW - 15, 0, false},
      {12, 1, false},          {13, 1, true},       {0, 21, false},     {1, 21, true},      {0, 22, true},
      {kW - 1, 22, true},      {kW - 1, 21, false}, {4, kH - 1, false}, {5, kH - 1, true},  {kW - 6, kH - 1, true},
      {kW - 5, kH - 1, false}, {0, kH - 5, false},  {0, kH - 6, true},  {300, 80, true},    {kW, 80, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PtInRegion(rgn, c.x, c.y) != FALSE, c.inside) << c.x << "," << c.y;
  DeleteObject(rgn);
}

TEST_F(SkinForm, RegionFollowsResizing) {
  // The corner cuts keep their size when the window changes: at 400 px wide the last pixel of the
  // top row is 400 - 16 = 384. SetUp puts the old size back for the next test.
  SetWindowPos(host_->hwnd, nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetWindowRgn(host_->hwnd, rgn), COMPLEXREGION);
  RECT box{};
  GetRgnBox(rgn, &box);
  // The right and bottom of a region's box are exclusive, so they equal the window's width and
  // height.
  EXPECT_EQ(box.right, 400);
  EXPECT_EQ(box.bottom, 200);
  EXPECT_TRUE(PtInRegion(rgn, 384, 0));
  EXPECT_FALSE(PtInRegion(rgn, 385, 0));
  EXPECT_FALSE(PtInRegion(rgn, 4, 199));
  EXPECT_TRUE(PtInRegion(rgn, 399, 100));
  DeleteObject(rgn);
}

TEST_F(SkinForm, HitTestAnswersForTheFrame) {
  struct Case {
    int x, y;
    LRESULT code;
  };
  // The points near the corners lie inside the region. At x = 15 the caption answers at y = 5 and
  // the menu button at y = 12. The bottom border is 7 px high, but its inner part, here kH - 6,
  // answers HTBORDER and so offers no sizing.
  const Case cases[] = {
      {300, 15, HTCAPTION},
      {300, 1, HTTOP},
      {15, 5, HTCAPTION},
      {15, 12, HTSYSMENU},
      {kW - 20, 12, HTCLOSE},
      {2, 80, HTLEFT},
      {kW - 2, 80, HTRIGHT},
      {300, kH - 2, HTBOTTOM},
      {300, kH - 6, HTBORDER},
      {16, 1, HTTOPLEFT},
      {kW - 17, 1, HTTOPRIGHT},
      {6, kH - 1, HTBOTTOMLEFT},
      {kW - 3, kH - 10, HTBOTTOMRIGHT},
      {300, 80, HTCLIENT},
  };
  for (const Case& c : cases) EXPECT_EQ(HitAt(c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST_F(SkinForm, ClientAreaIsTheOuterRectMinusTheFrame) {
  RECT client{};
  GetClientRect(host_->hwnd, &client);
  // 7 px of frame on the left and on the right make 14; 30 px at the top and 7 at the bottom make
  // 37.
  EXPECT_EQ(client.right, kW - 14);
  EXPECT_EQ(client.bottom, kH - 37);
  POINT origin{0, 0};
  ClientToScreen(host_->hwnd, &origin);
  EXPECT_EQ(origin.x, kLeft + 7);
  EXPECT_EQ(origin.y, kTop + 30);

  RECT r{10, 20, 110, 220};
  // With FALSE in wParam, lParam is a plain RECT that goes in as the window and comes back as the
  // client area: 10 + 7 = 17, 20 + 30 = 50, 110 - 7 = 103 and 220 - 7 = 213.
  SendMessageW(host_->hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 17);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 103);
  EXPECT_EQ(r.bottom, 213);
}

TEST_F(SkinForm, SizeLimits) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Starts zeroed, so the limits read below can only come from the window's answer.
  MINMAXINFO info{};
  SendMessageW(host_->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 216);
  // The frame's 30 px at the top plus 7 at the bottom, which leaves a client area of no height.
  EXPECT_EQ(info.ptMinTrackSize.y, 37);
  EXPECT_EQ(info.ptMaxTrackSize.x, work.right - work.left);
  EXPECT_EQ(info.ptMaxTrackSize.y, work.bottom - work.top);

  // The system applies them when the window is sized.
  SetWindowPos(host_->hwnd, nullptr, 0, 0, 100, 10, SWP_NOMOVE | SWP_NOZORDER);
  RECT r = WindowRect();
  EXPECT_EQ(r.right - r.left, 216);
  EXPECT_EQ(r.bottom - r.top, 37);
  // Tests the upper limit only while the work area is smaller than 5000 px in both directions.
  SetWindowPos(host_->hwnd, nullptr, 0, 0, 5000, 5000, SWP_NOMOVE | SWP_NOZORDER);
  r = WindowRect();
  EXPECT_EQ(r.right - r.left, work.right - work.left);
  EXPECT_EQ(r.bottom - r.top, work.bottom - work.top);
}

TEST_F(SkinForm, WindowMenuHasOneItemShowingOnlyAltF4) {
  HMENU menu = host_->form.WindowMenu();
  ASSERT_NE(menu, nullptr);
  // The form's menu must be a separate one: the system menu has to keep Move and Size, as
  // SystemMenuKeepsEnabledMoveAndSize checks.
  EXPECT_NE(menu, GetSystemMenu(host_->hwnd, FALSE));
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(SC_CLOSE));
  wchar_t text[64] = {};
  GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
  // The leading tab leaves the text column empty and puts the shortcut in the right-hand one.
  EXPECT_EQ(std::wstring(text), L"\tAlt+F4");
}

// The menu is drawn by the system in its menu font, with no text of the program's own but the
// shortcut; the menu font has every character of it, so the item needs no fallback face.
TEST_F(SkinForm, TheWindowMenusTextHasAGlyphInTheSystemsMenuFont) {
  wchar_t text[64] = {};
  GetMenuStringW(host_->form.WindowMenu(), 0, text, 64, MF_BYPOSITION);
  NONCLIENTMETRICSW metrics{};
  // The call needs the structure's size filled in beforehand.
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  const controls::FontHandle font(CreateFontIndirectW(&metrics.lfMenuFont));
  // Declared after the font so that it is destroyed first; a font should not be deleted while a
  // device context still has it selected.
  controls::MemoryDc dc;
  ASSERT_TRUE(dc.Select(font.get()));
  // The tab only parts the text from the shortcut's column; it is not drawn.
  const std::wstring shown = std::wstring(text).substr(1);
  EXPECT_EQ(shown, L"Alt+F4");
  EXPECT_TRUE(controls::MissingGlyphs(dc.Get(), shown).empty()) << "in " << metrics.lfMenuFont.lfFaceName;
}

// Windows moves a window by its caption and sizes it by its borders only while the system
// menu offers Move and Size; Wine does not ask, so this is the check that stands for it.
void ExpectMoveSizeAndClose(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  ASSERT_NE(menu, nullptr);
  for (const UINT id : {UINT{SC_MOVE}, UINT{SC_SIZE}, UINT{SC_CLOSE}}) {
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    // GetMenuState returns -1 for an item that is not there. That value has every flag set, so it
    // is ruled out before the flags are tested.
    ASSERT_NE(state, static_cast<UINT>(-1)) << "no item " << std::hex << id;
    EXPECT_EQ(state & (MF_GRAYED | MF_DISABLED), 0u) << "item " << std::hex << id;
  }
}

// A timer without a window has its callback run by whichever loop dispatches the message, the
// menu's own modal loop included. That lets it end a menu while the test is still blocked in the
// call that opened it. Killing the timer first makes it fire once.
void CALLBACK EndTheMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  EndMenu();
}

TEST_F(SkinForm, SystemMenuKeepsEnabledMoveAndSize) {
  ExpectMoveSizeAndClose(host_->hwnd);
  // Opening and leaving the window menu leaves the system menu alone too.
  SetTimer(nullptr, 0, 150, EndTheMenu);
  // Does not return until the menu closes, so the timer that ends it has to be set before this
  // call.
  host_->form.ShowWindowMenu();
  ExpectMoveSizeAndClose(host_->hwnd);
  EXPECT_EQ(host_->closes, 0);
}

// A timer callback takes no pointer of the test's own, so the tests and ChooseFirstItem share
// these three variables. Each test sets the owner and clears the rectangle before it starts the
// timer.
HWND g_menuOwner = nullptr;
RECT g_menuRect{};
// When false, only Enter is posted, for a menu that opens with its first item already selected.
bool g_pressDown = true;

bool MenuUp() {
  HWND popup = FindWindowW(L"#32768", nullptr);
  return popup && IsWindowVisible(popup);
}

// Runs inside the menu's modal loop: notes where the menu is and picks its item by keyboard.
// Ticks on until a menu is up: the input that opens it may come late on a loaded machine.
void CALLBACK ChooseFirstItem(HWND, UINT, UINT_PTR id, DWORD) {
  if (!MenuUp()) return;
  KillTimer(nullptr, id);
  GetWindowRect(FindWindowW(L"#32768", nullptr), &g_menuRect);
  if (g_pressDown) PostMessageW(g_menuOwner, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(g_menuOwner, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(SkinForm, AltSpaceOpensTheMenuAndItsItemCloses) {
  g_menuOwner = host_->hwnd;
  g_menuRect = {};
  const UINT_PTR chooser = SetTimer(nullptr, 0, 150, ChooseFirstItem);
  SendMessageW(host_->hwnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
  Pump(100);
  KillTimer(nullptr, chooser);
  // Below the window-menu button.
  const auto button = controls::frame::CaptionButtonRect(controls::frame::CaptionButton::Menu, kW, {});
  EXPECT_EQ(g_menuRect.left, kLeft + button.left);
  EXPECT_EQ(g_menuRect.top, kTop + button.bottom);
  EXPECT_EQ(host_->closes, 1);
}

TEST_F(SkinForm, RightClickOnTheCaptionOpensTheWindowMenuThere) {
  g_menuOwner = host_->hwnd;
  g_menuRect = {};
  const UINT_PTR chooser = SetTimer(nullptr, 0, 150, ChooseFirstItem);
  SendMessageW(host_->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host_->hwnd), MAKELPARAM(kLeft + 300, kTop + 15));
  Pump(100);
  KillTimer(nullptr, chooser);
  EXPECT_EQ(g_menuRect.left, kLeft + 300);
  EXPECT_EQ(g_menuRect.top, kTop + 15);
  EXPECT_EQ(host_->closes, 1) << "the item shown was not the window menu's";
}

// Sends each key change as real input, true for down and false for up. It reaches whichever window
// is in the foreground, so it relies on SetUp's activation. A key left down would stay down for
// the tests that follow.
void Keys(std::initializer_list<std::pair<WORD, bool>> keys) {
  for (auto [vk, down] : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
  }
}

TEST_F(SkinForm, RealAltSpaceAndAltF4) {
  g_menuOwner = host_->hwnd;
  g_menuRect = {};
  g_pressDown = false;  // opened by keyboard, Enter alone takes the item
  const UINT_PTR chooser = SetTimer(nullptr, 0, 200, ChooseFirstItem);
  Keys({{VK_MENU, true}, {VK_SPACE, true}, {VK_SPACE, false}, {VK_MENU, false}});
  PumpUntil([] { return host_->closes == 1; }, kPatience);
  KillTimer(nullptr, chooser);
  g_pressDown = true;
  EXPECT_NE(g_menuRect.right, 0) << "no menu opened";
  EXPECT_EQ(host_->closes, 1);

  Keys({{VK_MENU, true}, {VK_F4, true}, {VK_F4, false}, {VK_MENU, false}});
  PumpUntil([] { return host_->closes == 2; }, kPatience);
  EXPECT_EQ(host_->closes, 2);
}

// Puts the pointer at a screen position and then sends the button change, if there is one, so the
// press lands there. Without buttons it is only a move.
void Mouse(int x, int y, DWORD buttons = 0) {
  SetCursorPos(x, y);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = buttons;
  if (buttons) SendInput(1, &in, sizeof in);
  // The move itself as input, so the window sees it as the user's.
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &in, sizeof in);
}

TEST_F(SkinForm, RealPointerHoversAndClicksTheCloseButton) {
  using controls::frame::CaptionButton;
  const int x = kLeft + kW - 20;
  const int y = kTop + 12;
  const auto settled_at = [](double factor) {
    return [factor] { return host_->form.ButtonFactor(CaptionButton::Close) == factor && !host_->form.Animating(); };
  };
  Mouse(x, y);
  PumpUntil(settled_at(1.0), kPatience);
  EXPECT_DOUBLE_EQ(host_->form.ButtonFactor(CaptionButton::Close), 1.0);
  Mouse(kLeft + 300, kTop + 80);
  PumpUntil(settled_at(0.0), kPatience);
  EXPECT_DOUBLE_EQ(host_->form.ButtonFactor(CaptionButton::Close), 0.0);
  EXPECT_FALSE(host_->form.Animating());

  Mouse(x, y);
  Pump(50);
  Mouse(x, y, MOUSEEVENTF_LEFTDOWN);
  Pump(50);
  EXPECT_EQ(host_->closes, 0);  // a click fires on release
  Mouse(x, y, MOUSEEVENTF_LEFTUP);
  PumpUntil([] { return host_->closes == 1; }, kPatience);
  EXPECT_EQ(host_->closes, 1);
  Mouse(kLeft + 300, kTop + 80);
  Pump(200);
}

POINT g_menuButton{};
bool g_menuSeen = false;
UINT_PTR g_reopenGuard = 0;

// Runs inside the menu's modal loop once the menu is up (it ticks on until then): presses the
// menu button again, and ends a menu that the press opens anew, so a failure does not hang the
// suite.
void CALLBACK PressMenuButtonAgain(HWND, UINT, UINT_PTR id, DWORD) {
  if (!MenuUp()) return;
  KillTimer(nullptr, id);
  g_menuSeen = true;
  g_reopenGuard = SetTimer(nullptr, 0, 1500, EndTheMenu);
  Mouse(g_menuButton.x, g_menuButton.y, MOUSEEVENTF_LEFTDOWN);
  Mouse(g_menuButton.x, g_menuButton.y, MOUSEEVENTF_LEFTUP);
}

TEST_F(SkinForm, RealPressOnTheMenuButtonWhileItsMenuIsOpenClosesIt) {
  host_->menusOpened = 0;
  g_menuSeen = false;
  g_menuButton = {kLeft + 15, kTop + 12};
  Mouse(g_menuButton.x, g_menuButton.y);
  Pump(50);
  g_reopenGuard = 0;
  const UINT_PTR presser = SetTimer(nullptr, 0, 250, PressMenuButtonAgain);
  Mouse(g_menuButton.x, g_menuButton.y, MOUSEEVENTF_LEFTDOWN);
  Mouse(g_menuButton.x, g_menuButton.y, MOUSEEVENTF_LEFTUP);
  PumpUntil([] { return g_menuSeen && !MenuUp(); }, kPatience);
  Pump(800);  // for a menu that the second press's release would open again
  KillTimer(nullptr, presser);
  if (g_reopenGuard) KillTimer(nullptr, g_reopenGuard);
  EXPECT_TRUE(g_menuSeen) << "the first press opened no menu";
  EXPECT_EQ(host_->menusOpened, 1);
  EXPECT_FALSE(MenuUp());
  EXPECT_EQ(host_->closes, 0);
  Mouse(kLeft + 300, kTop + 80);
  Pump(200);
}

TEST_F(SkinForm, RealDoubleClickOnTheCaptionChangesNothing) {
  const RECT before = WindowRect();
  const int x = kLeft + 300;
  const int y = kTop + 15;
  Mouse(x, y);
  // No pump between the clicks, so they follow each other fast enough to count as a double click.
  for (int i = 0; i < 2; ++i) {
    Mouse(x, y, MOUSEEVENTF_LEFTDOWN);
    Mouse(x, y, MOUSEEVENTF_LEFTUP);
  }
  Pump(200);
  const RECT after = WindowRect();
  // RECT is four LONGs with no padding, so comparing the bytes compares the values.
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_FALSE(IsZoomed(host_->hwnd));
}

TEST_F(SkinForm, AltF4Closes) {
  // Bit 29 of lParam says that Alt is held, which makes this Alt+F4 without touching the real
  // keyboard state.
  PostMessageW(host_->hwnd, WM_SYSKEYDOWN, VK_F4, 1 << 29);
  Pump(100);
  EXPECT_EQ(host_->closes, 1);
}

TEST_F(SkinForm, CloseButtonClickSendsCloseOnlyWhenReleasedOverIt) {
  const int x = kW - 20;
  const int y = 12;
  // Pressed and released outside the button: nothing.
  SendMessageW(host_->hwnd, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(kLeft + x, kTop + y));
  // With the capture held, the release arrives as a client message even when the pointer is
  // outside the client area.
  EXPECT_EQ(GetCapture(), host_->hwnd);
  // Client messages count from the client origin, 7 px in and 30 px down, so this is the window
  // point 300, 80.
  SendMessageW(host_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(300 - 7, 80 - 30));
  EXPECT_EQ(host_->closes, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  // Pressed and released over it: closes.
  SendMessageW(host_->hwnd, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(kLeft + x, kTop + y));
  // The button lies above the client area, so y is negative: 12 - 30 = -18. The form has to read
  // the coordinates as signed values to find the button.
  SendMessageW(host_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x - 7, y - 30));
  Pump(50);
  EXPECT_EQ(host_->closes, 1);
}

TEST_F(SkinForm, DoubleClickOnTheCaptionChangesNothing) {
  const RECT before = WindowRect();
  SendMessageW(host_->hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(kLeft + 300, kTop + 15));
  SendMessageW(host_->hwnd, WM_NCLBUTTONDBLCLK, HTTOP, MAKELPARAM(kLeft + 300, kTop + 1));
  // The command a maximize would arrive as, sent directly to show that it is refused even without
  // a double click.
  SendMessageW(host_->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Pump(50);
  const RECT after = WindowRect();
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_FALSE(IsZoomed(host_->hwnd));
  EXPECT_EQ(host_->closes, 0);
}

// The drag as the system's move loop reports it: the pointer moves, WM_MOVING follows.
RECT DragTo(HWND hwnd, int x, int y) {
  SetCursorPos(x, y);
  RECT r{};
  GetWindowRect(hwnd, &r);
  // The rectangle sent is where the window stands now, not where the pointer would put it. The
  // form has to work out the new place from the cursor and write it back, and the next call
  // applies the result.
  SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  SetWindowPos(hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return r;
}

TEST_F(SkinForm, DraggingSnapsToTheWorkAreaAndHolds) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Grab the caption 100 px from the window's left edge.
  const int grabX = kLeft + 100;
  const int y = kTop + 15;
  // The cursor must be at the grab point before WM_ENTERSIZEMOVE, because the steps below assume
  // it stays 100 px from the window's left edge.
  SetCursorPos(grabX, y);
  SendMessageW(host_->hwnd, WM_ENTERSIZEMOVE, 0, 0);
  struct Step {
    int proposedLeft;
    int expectedLeft;
  };
  // One drag, so the order matters. The snap happens with the proposed edge at 4; at 8 and 9 the
  // pointer is 4 and 5 px from there and the window holds, and at 10 it is 6 px away and the
  // window jumps to the pointer. The 3 shows that letting go does not prevent another snap.
  const Step steps[] = {
      {50, 50},  // far away
      {5, 5},    // 5 px: no snap
      {4, 0},    // 4 px: flush
      {8, 0},    // pointer 4 px from where it snapped: held
      {9, 0},    // 5 px: still held
      {10, 10},  // 6 px: let go
      {3, 0},    // close again: snaps again
  };
  for (const Step& s : steps) {
    // Adding the 100 px grab distance turns the proposed left edge into a pointer position.
    const RECT r = DragTo(host_->hwnd, work.left + s.proposedLeft + 100, y);
    EXPECT_EQ(r.left, work.left + s.expectedLeft) << "proposed " << s.proposedLeft;
    EXPECT_EQ(r.right - r.left, kW);
    EXPECT_EQ(r.top, kTop);
  }
  SendMessageW(host_->hwnd, WM_EXITSIZEMOVE, 0, 0);
}

TEST_F(SkinForm, CaptionAndButtonTransitionsStepOnATimer) {
  ASSERT_TRUE(host_->form.Active());
  ASSERT_DOUBLE_EQ(host_->form.CaptionFactor(), 1.0);
  SendMessageW(host_->hwnd, WM_NCACTIVATE, FALSE, 0);
  EXPECT_TRUE(host_->form.Animating());
  EXPECT_DOUBLE_EQ(host_->form.CaptionFactor(), 1.0);  // nothing moves before the first tick
  PumpUntil([] { return !host_->form.Animating(); }, kPatience);
  EXPECT_DOUBLE_EQ(host_->form.CaptionFactor(), 0.0);
  EXPECT_FALSE(host_->form.Animating());

  // The pointer really over the button: the system's tracking of the leave would otherwise end
  // the hover when it next looks, before a slow fade has ended.
  SetCursorPos(kLeft + kW - 20, kTop + 12);
  SendMessageW(host_->hwnd, WM_NCMOUSEMOVE, HTCLOSE, MAKELPARAM(kLeft + kW - 20, kTop + 12));
  EXPECT_TRUE(host_->form.Animating());
  PumpUntil([] { return !host_->form.Animating(); }, kPatience);
  EXPECT_DOUBLE_EQ(host_->form.ButtonFactor(controls::frame::CaptionButton::Close), 1.0);
  EXPECT_DOUBLE_EQ(host_->form.ButtonFactor(controls::frame::CaptionButton::Menu), 0.0);
  EXPECT_FALSE(host_->form.Animating());

  // The window never really lost the activation; give the look back for the next test.
  SendMessageW(host_->hwnd, WM_NCACTIVATE, TRUE, 0);
  SetCursorPos(kLeft + 300, kTop + 80);
  SendMessageW(host_->hwnd, WM_NCMOUSELEAVE, 0, 0);
  Pump(200);
}

// ---- Pixels ----

struct Screen {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  // Copies a part of the screen into a bitmap, so that all later reads see the same moment. At and
  // Count take coordinates relative to x, y.
  Screen(int x, int y, int w, int h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, w, h);
    SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, w, h, screen, x, y, SRCCOPY);
    ReleaseDC(nullptr, screen);
  }
  ~Screen() {
    // The DC goes first, because a bitmap that is still selected into one cannot be deleted.
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // Keep to the copied area: outside it GetPixel returns CLR_INVALID, which the mask turns into
  // plain white.
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y) & 0xFFFFFF; }
  // Counts exact matches only; x1 and y1 are exclusive.
  int Count(int x0, int y0, int x1, int y1, COLORREF c) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += At(x, y) == c;
    return n;
  }
};

TEST_F(SkinForm, CutCornersShowWhatIsBehind) {
  const Screen s(kLeft, kTop, kW, kH);
  // BackdropProc's colour.
  const COLORREF behind = RGB(255, 0, 255);
  for (POINT p : {POINT{0, 0}, POINT{14, 0}, POINT{5, 4}, POINT{kW - 1, 0}, POINT{0, kH - 1}, POINT{kW - 1, kH - 1}})
    EXPECT_EQ(s.At(p.x, p.y), behind) << p.x << "," << p.y;
  for (POINT p : {POINT{15, 0}, POINT{0, 22}, POINT{300, 1}, POINT{5, kH - 1}})
    EXPECT_NE(s.At(p.x, p.y), behind) << p.x << "," << p.y;
}

TEST_F(SkinForm, CaptionTextColoursActiveAndInactive) {
  // Bold text and its shadow leave solid pixels of both colours in the caption.
  const controls::frame::Rect text = controls::frame::CaptionTextRect(kW, {});
  {
    const Screen s(kLeft, kTop, kW, kH);
    EXPECT_GT(s.Count(text.left, 0, text.right, 30, RGB(255, 255, 255)), 20);
    EXPECT_GT(s.Count(text.left, 0, text.right, 30, RGB(0, 128, 192)), 20);
    EXPECT_EQ(s.Count(text.left, 0, text.right, 30, RGB(192, 192, 192)), 0);
  }
  SetForegroundWindow(other_);
  PumpUntil([] { return !host_->form.Active() && !host_->form.Animating(); }, kPatience);
  ASSERT_FALSE(host_->form.Active());
  {
    const Screen s(kLeft, kTop, kW, kH);
    EXPECT_GT(s.Count(text.left, 0, text.right, 30, RGB(192, 192, 192)), 20);
    EXPECT_GT(s.Count(text.left, 0, text.right, 30, RGB(255, 255, 255)), 20);
    EXPECT_EQ(s.Count(text.left, 0, text.right, 30, RGB(0, 128, 192)), 0);
  }
}

TEST_F(SkinForm, NewCaptionTextIsDrawnBySkinNotBySystem) {
  const controls::frame::Rect text = controls::frame::CaptionTextRect(kW, {});
  const int shownOrHidden = host_->shownOrHidden;
  SetWindowTextW(host_->hwnd, L"Orvane/Quellon Professional");
  EXPECT_EQ(host_->shownOrHidden, shownOrHidden) << "the window was hidden and shown again";
  EXPECT_TRUE(IsWindowVisible(host_->hwnd));
  Pump(50);
  const Screen s(kLeft, kTop, kW, kH);
  EXPECT_GT(s.Count(text.left, 0, text.right, 30, RGB(0, 128, 192)), 20);
  // The caption background is the skin's gradient from edge to edge, with no system caption
  // colours (the title bar's active colour) anywhere in it.
  const COLORREF system = GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF;
  EXPECT_EQ(s.Count(0, 0, kW, 30, system), 0);
  EXPECT_EQ(s.At(60, 15), s.At(kW - 60, 15));
  wchar_t back[64] = {};
  GetWindowTextW(host_->hwnd, back, 64);
  EXPECT_EQ(std::wstring(back), L"Orvane/Quellon Professional");
  SetWindowTextW(host_->hwnd, L"\uC124\uCE58 \uD504\uB85C\uADF8\uB7A8 \uB2E4\uC6B4\uB85C\uB4DC");
}

// Windows with visual styles sends these to repaint the caption and the frame; left to the
// default handling, the theme's caption would cover the skin's.
TEST_F(SkinForm, UndocumentedCaptionAndFrameMessagesRepaintTheSkin) {
  constexpr COLORREF kScribble = RGB(255, 0, 255);
  // Two points in the caption, one in the left border and one in the bottom border.
  const POINT spots[] = {{60, 15}, {kW - 60, 15}, {2, 80}, {300, kH - 3}};
  COLORREF skin[4];
  {
    const Screen s(kLeft, kTop, kW, kH);
    for (int i = 0; i < 4; ++i) skin[i] = s.At(spots[i].x, spots[i].y);
  }
  for (UINT msg : {0x00AEu, 0x00AFu}) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << msg);
    // A window DC covers the frame as well as the client area, so the scribble hides the whole
    // skin.
    HDC dc = GetWindowDC(host_->hwnd);
    SetDCBrushColor(dc, kScribble);
    RECT whole{0, 0, kW, kH};
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    ReleaseDC(host_->hwnd, dc);
    Pump(50);
    // Proves that the scribble reached the screen; otherwise the comparison below would pass
    // without any repaint.
    ASSERT_EQ(Screen(kLeft, kTop, kW, kH).At(60, 15), kScribble);
    EXPECT_EQ(SendMessageW(host_->hwnd, msg, 0, 0), 0);
    Pump(50);
    const Screen s(kLeft, kTop, kW, kH);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.At(spots[i].x, spots[i].y), skin[i]) << spots[i].x << "," << spots[i].y;
  }
  // The client was scribbled on too; let the window repaint it.
  RedrawWindow(host_->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  Pump(50);
}

TEST_F(SkinForm, PrintWindowIncludesTheFrame) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, kW, kH);
  ReleaseDC(nullptr, screen);
  // Kept so that the bitmap can be taken out of the DC before it is deleted.
  HGDIOBJ old = SelectObject(dc, bmp);
  ASSERT_TRUE(PrintWindow(host_->hwnd, dc, 0));
  const Screen live(kLeft, kTop, kW, kH);
  // Frame pixels as on screen, and the client where the client is.
  for (POINT p : {POINT{60, 15}, POINT{2, 80}, POINT{300, kH - 3}, POINT{kW - 20, 12}})
    EXPECT_EQ(GetPixel(dc, p.x, p.y) & 0xFFFFFF, live.At(p.x, p.y)) << p.x << "," << p.y;
  // The very first client pixel, 7 px in and 30 px down. It must have the class brush's colour, so
  // the frame may not spill over into the client area.
  EXPECT_EQ(GetPixel(dc, 7, 30) & 0xFFFFFF, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
  EXPECT_EQ(GetPixel(dc, 300, 80) & 0xFFFFFF, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace
