// The skinned panel and speed buttons as real windows, driven by window messages and, where it
// matters, real mouse input.
#include "controls/skin_panel_win.h"
#include "controls/speed_button_win.h"
#include "tests/buttons/accessible_client_win.h"
#include "tests/buttons/stand_in_glyph_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace controls {
namespace {

const wchar_t kCaption1[] = L"1. Nomik3.0 (GIS엔진)설치";
const wchar_t kCaption2[] = L"2. Orvane/Professional  설치";
// The glyph's transparent colour; no pixel of a painted button may have it.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Runs the thread's messages until done() holds or the time is up.
template <typename Pred>
// Asks after every message, so a check sees each timer tick even on a loaded machine, where
// two ticks can fall due within one pass over the queue.
bool PumpUntil(Pred done, DWORD timeoutMs) {
  // Unsigned subtraction keeps the elapsed time right even when the tick count wraps round to
  // zero.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      // Wakes when a message or input arrives and after 5 ms at the latest, so done() and the time
      // limit are still looked at while the queue is empty.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
  return true;
}

// Keeps messages flowing for the given time: the condition is constantly false, so PumpUntil
// leaves by its time limit.
void Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

struct Image {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;

  // Rows are stored from the top down. The caller keeps x and y inside the image.
  COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The button as WM_PRINTCLIENT paints it, read back as COLORREFs.
Image Render(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  Image img{rc.right, rc.bottom, {}};
  BITMAPINFO bi{};
  // The negative height makes the bitmap top-down, so row 0 is the top one, as Image::At expects.
  // At 32 bits a pixel the rows need no padding and can be read as one array.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), img.width, -img.height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  // The button paints into the memory DC, so windows lying over it on the screen don't affect the
  // result.
  SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  // GDI may hold drawing calls back in a batch; they must be done before the bits are read
  // directly.
  GdiFlush();
  auto* p = static_cast<const DWORD*>(bits);
  for (int i = 0; i < img.width * img.height; ++i) {
    // A DIB pixel has blue in its low byte, a COLORREF has red there, so the channels change
    // places: 0x00FF8000 becomes RGB(255, 128, 0), which is 0x000080FF.
    img.pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
  }
  // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  return img;
}

// Has GDI convert the glyph to the row order and colours that Render uses, whatever depth the
// bitmap has, so the two images can be compared pixel by pixel. GetDIBits requires that the bitmap
// is not selected into a DC at that moment.
Image GlyphPixels(HBITMAP glyph) {
  BITMAP bm{};
  GetObjectW(glyph, sizeof(bm), &bm);
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  Image img{bm.bmWidth, bm.bmHeight, {}};
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), img.width, -img.height, 1, 32, BI_RGB};
  std::vector<DWORD> raw(static_cast<std::size_t>(img.width * img.height));
  GetDIBits(screen, glyph, 0, static_cast<UINT>(img.height), raw.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(desktop, screen);
  for (DWORD p : raw) img.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
  return img;
}

// Counts exact matches only, so the blended pixels of smoothed text don't count. The rectangle is
// clipped to the image and excludes its right and bottom edges, so a text line that overhangs the
// button can be passed as it is.
int CountIn(const Image& img, const Rect& r, COLORREF c) {
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(img.height, r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(img.width, r.right); ++x) n += img.At(x, y) == c;
  return n;
}

// A weighted brightness from 0 to 2550, good only for comparing two colours.
int Luma(COLORREF c) { return GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c); }

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

HWND CreateHost() {
  // Registered once for the process: the suites below each ask for a host, and registering the
  // same class name again would fail.
  static ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"SdButtonTestHost";
    return RegisterClassW(&wc);
  }();
  if (!atom) return nullptr;
  RECT r{0, 0, 659, 53};
  // Grows the rectangle by the border, so that the client area comes out at 659 x 53, the size of
  // the panel.
  AdjustWindowRect(&r, WS_POPUP | WS_BORDER, FALSE);
  // Topmost, because the tests that use the real pointer need the host to be the window beneath
  // it.
  return CreateWindowExW(WS_EX_TOPMOST, L"SdButtonTestHost", L"host", WS_POPUP | WS_BORDER, 40, 40, r.right - r.left,
                         r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A topmost window of the host's class over `at`, above the host.
HWND Cover(POINT at) {
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"SdButtonTestHost", L"cover", WS_POPUP | WS_VISIBLE,
                         at.x - 40, at.y - 20, 80, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class SpeedButtonTest : public ::testing::Test {
 protected:
  // One host for the suite: Wine without a window manager takes seconds to hide an active
  // top-level window, the buttons are made afresh for each test.
  static void SetUpTestSuite() {
    host_ = CreateHost();
    if (!host_) return;
    ShowWindow(host_, SW_SHOWNORMAL);
    SetForegroundWindow(host_);
  }
  static void TearDownTestSuite() {
    if (host_) DestroyWindow(host_);
    // The derived fixture shares this pointer and makes a host of its own, so no handle of a
    // destroyed window may stay in it.
    host_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(host_) << "no window: Win32 tests need a display (DISPLAY for Wine)";
    glyph_.reset(testing::MakeStandInGlyph());
    ASSERT_TRUE(glyph_);
    ASSERT_TRUE(panel_.Create(host_, 0, 0, 659, 53, std::wstring_view(L"bsSkinPanel1")));
    ASSERT_TRUE(button1_.Create(panel_.Hwnd(), 6, 5, 316, std::wstring_view(kCaption1)));
    ASSERT_TRUE(button2_.Create(panel_.Hwnd(), 333, 5, 316, std::wstring_view(kCaption2)));
    for (auto* b : {&button1_, &button2_}) {
      b->SetCaptionFont(L"Arial", -19, true);  // as the main window sets it
      b->SetGlyph(glyph_.get());
      b->SetHint(std::wstring_view(L"button hint"));
    }
    button1_.OnClick = [this](PressTime given) {
      ++clicks1_;
      givenAt1_ = given;
    };
    button2_.OnClick = [this](PressTime) { ++clicks2_; };
    UpdateWindow(host_);
    SetFocus(host_);
    // The pointer rests away from the buttons unless a test moves it.
    SetCursorPos(600, 600);
    Pump(50);
  }

  // Some tests end with the mouse button still down on a speed button; a capture left behind would
  // draw the next test's mouse input to it.
  void TearDown() override { ReleaseCapture(); }

  POINT CentreOnScreen(const TbsSkinSpeedButton& b) {
    RECT r;
    GetWindowRect(b.Hwnd(), &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  // Puts the real pointer on the button and waits for the hover fade to finish.
  void HoverFully(TbsSkinSpeedButton& b) {
    POINT c = CentreOnScreen(b);
    SetCursorPos(c.x, c.y);
    // Sent as well as moving the pointer, so the fade starts at once and needn't wait for the
    // system's own move message.
    SendMessageW(b.Hwnd(), WM_MOUSEMOVE, 0, At(150, 20));
    // The exact comparison works because the fade ends on 1.0 itself, not merely near it.
    ASSERT_TRUE(PumpUntil([&] { return b.FadeFactor() == 1.0; }, 2000));
  }

  static inline HWND host_ = nullptr;
  BitmapHandle glyph_;  // outlives the buttons that borrow it
  TbsSkinPanel panel_;
  TbsSkinSpeedButton button1_;
  TbsSkinSpeedButton button2_;
  int clicks1_ = 0;
  int clicks2_ = 0;
  PressTime givenAt1_;
};

std::wstring TextOf(HWND hwnd) {
  wchar_t buf[256] = {};
  GetWindowTextW(hwnd, buf, 256);
  return buf;
}

RECT RectIn(HWND child, HWND parent) {
  RECT r;
  GetWindowRect(child, &r);
  // Treats the rectangle as two points and maps both corners from the screen to the parent's
  // client area.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(SpeedButtonTest, WindowsCarryTheirCaptionsAndPlacements) {
  // The panel keeps its caption to itself: a window text would be read out to screen readers.
  EXPECT_EQ(panel_.Caption(), L"bsSkinPanel1");
  EXPECT_EQ(TextOf(panel_.Hwnd()), L"");
  EXPECT_EQ(TextOf(button1_.Hwnd()), kCaption1);
  EXPECT_EQ(TextOf(button2_.Hwnd()), kCaption2);
  // Keeps the panel from painting over its buttons.
  EXPECT_TRUE(GetWindowLongW(panel_.Hwnd(), GWL_STYLE) & WS_CLIPCHILDREN);
  // The area lies 2 px inside the 659 x 53 panel on each side, hence 657 and 51.
  RECT area = panel_.ChildArea();
  EXPECT_EQ(area.left, 2);
  EXPECT_EQ(area.top, 2);
  EXPECT_EQ(area.right, 657);
  EXPECT_EQ(area.bottom, 51);
  // The buttons are created with a width only; the height of 39 is their own, so the bottom is 5 +
  // 39 = 44.
  const struct {
    TbsSkinSpeedButton* button;
    RECT expected;
  } cases[] = {{&button1_, {6, 5, 322, 44}}, {&button2_, {333, 5, 649, 44}}};
  for (const auto& c : cases) {
    RECT r = RectIn(c.button->Hwnd(), panel_.Hwnd());
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(GetParent(c.button->Hwnd()), panel_.Hwnd());
  }
}

TEST_F(SpeedButtonTest, ClickFiresOnlyWhenReleasedOverTheButtonItWentDownOn) {
  RECT r1 = RectIn(button1_.Hwnd(), panel_.Hwnd());
  RECT r2 = RectIn(button2_.Hwnd(), panel_.Hwnd());
  // Button 2's middle as button 1 sees it while it holds the capture.
  LPARAM overButton2 = At((r2.left + r2.right) / 2 - r1.left, 20);
  struct Step {
    TbsSkinSpeedButton* target;
    UINT msg;
    LPARAM where;
  };
  // A button covers x 0 to 315 and y 0 to 38, so the releases at x 316 and y 39 are the first
  // points outside. Button 2's middle is at x 491 on the panel, which button 1 sees as 485.
  const struct {
    const char* name;
    std::vector<Step> steps;
    int clicks1, clicks2;
  } cases[] = {
      {"down and up inside", {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button1_, WM_LBUTTONUP, At(300, 30)}}, 1, 0},
      {"up left of it", {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button1_, WM_LBUTTONUP, At(-1, 10)}}, 0, 0},
      {"up on its right edge", {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button1_, WM_LBUTTONUP, At(316, 10)}}, 0, 0},
      {"up below it", {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button1_, WM_LBUTTONUP, At(10, 39)}}, 0, 0},
      {"up over the other button, captured",
       {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button1_, WM_LBUTTONUP, overButton2}},
       0,
       0},
      {"up delivered to the other button",
       {{&button1_, WM_LBUTTONDOWN, At(10, 10)}, {&button2_, WM_LBUTTONUP, At(10, 10)}},
       0,
       0},
      {"up without a down", {{&button2_, WM_LBUTTONUP, At(10, 10)}}, 0, 0},
      {"dragged out and back in",
       {{&button2_, WM_LBUTTONDOWN, At(10, 10)},
        {&button2_, WM_MOUSEMOVE, At(-20, 10)},
        {&button2_, WM_MOUSEMOVE, At(20, 10)},
        {&button2_, WM_LBUTTONUP, At(20, 10)}},
       0,
       1},
      {"two clicks",
       {{&button2_, WM_LBUTTONDOWN, At(5, 5)},
        {&button2_, WM_LBUTTONUP, At(5, 5)},
        {&button2_, WM_LBUTTONDOWN, At(5, 5)},
        {&button2_, WM_LBUTTONUP, At(5, 5)}},
       0,
       2},
  };
  for (const auto& c : cases) {
    clicks1_ = clicks2_ = 0;
    // A sent message reaches the window it names whoever has the capture, which is how a release
    // can be given to the wrong button here.
    for (const auto& s : c.steps) SendMessageW(s.target->Hwnd(), s.msg, 0, s.where);
    EXPECT_EQ(clicks1_, c.clicks1) << c.name;
    EXPECT_EQ(clicks2_, c.clicks2) << c.name;
    // A case whose release went to the other button can leave the first one holding the capture;
    // the next case must start without it.
    ReleaseCapture();
  }
}

TEST_F(SpeedButtonTest, PressingCapturesAndShowsThePressedLook) {
  SendMessageW(button1_.Hwnd(), WM_MOUSEMOVE, 0, At(10, 10));
  SendMessageW(button1_.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
  EXPECT_EQ(GetCapture(), button1_.Hwnd());
  EXPECT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Pressed);
  SendMessageW(button1_.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, At(-30, 10));
  // Dragged off with the mouse button held, it shows that letting go here would not click, and it
  // looks pressed again once the pointer is back.
  EXPECT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Normal);
  SendMessageW(button1_.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, At(30, 10));
  EXPECT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Pressed);
  SendMessageW(button1_.Hwnd(), WM_LBUTTONUP, 0, At(30, 10));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(clicks1_, 1);
}

TEST_F(SpeedButtonTest, RealMouseClickFiresOnceAndLeavesTheFocusAlone) {
  ASSERT_EQ(GetFocus(), host_);
  POINT c = CentreOnScreen(button2_);
  SetCursorPos(c.x, c.y);
  Pump(50);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // Both events go in with one call, so no other input can come between the press and the release.
  ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  EXPECT_TRUE(PumpUntil([&] { return clicks2_ > 0; }, 2000));
  // Time for a second click to turn up, if the one press were to cause two.
  Pump(50);
  EXPECT_EQ(clicks2_, 1);
  EXPECT_EQ(clicks1_, 0);
  EXPECT_EQ(GetFocus(), host_);
  EXPECT_EQ(GetCapture(), nullptr);
}

// A click counts from its button going down, whenever the window takes it: input queued while
// the thread waited carries the time it was given.
TEST_F(SpeedButtonTest, AClickCarriesTheTimeItsButtonWentDown) {
  POINT c = CentreOnScreen(button1_);
  SetCursorPos(c.x, c.y);
  Pump(50);
  const DWORD down = GetTickCount() - 3000;
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[0].mi.time = down;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  in[1].mi.time = down + 400;
  ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
  ASSERT_TRUE(PumpUntil([&] { return clicks1_ > 0; }, 2000));
  EXPECT_EQ(givenAt1_.message_time, down);
  // Read beside the thread's own tick as the button went down.
  EXPECT_GE(givenAt1_.handled_at - down, 3000u);
  EXPECT_LT(GetTickCount() - givenAt1_.handled_at, 2000u);
}

TEST_F(SpeedButtonTest, FocusStaysWithTheHostAfterClicks) {
  for (auto* b : {&button1_, &button2_}) {
    SendMessageW(b->Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
    SendMessageW(b->Hwnd(), WM_LBUTTONUP, 0, At(10, 10));
    // Lets a focus change that was only posted take effect before the check.
    Pump(20);
    EXPECT_EQ(GetFocus(), host_);
  }
  EXPECT_EQ(clicks1_, 1);
  EXPECT_EQ(clicks2_, 1);
}

TEST_F(SpeedButtonTest, CaptionsFitOneLineAndTheBlockIsCentred) {
  for (auto* b : {&button1_, &button2_}) {
    ButtonBlock block = b->Layout();
    ASSERT_EQ(block.lines.size(), 1u) << "caption wrapped";
    const Rect& g = block.glyph;
    const Rect& t = block.lines[0];
    EXPECT_EQ(g.Width(), 24);
    EXPECT_EQ(g.Height(), 24);
    EXPECT_EQ(t.left, g.right + 1);
    // Margins count from the 3 px inset on each side. When the space left over is odd, one side
    // gets a pixel more, hence the tolerance of 1.
    int leftMargin = g.left - 3;
    int rightMargin = (316 - 3) - t.right;
    EXPECT_LE(std::abs(leftMargin - rightMargin), 1);
    // Compares twice the centre with the height: a 24 px glyph in the 39 px button runs from 7 to
    // 31, and 7 + 31 = 38 is one off.
    EXPECT_LE(std::abs((g.top + g.bottom) - 39), 1);
    EXPECT_LE(std::abs((t.top + t.bottom) - 39), 1);
  }
}

TEST_F(SpeedButtonTest, CaptionFontIsArialBold19) {
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(button1_.CaptionFont(), sizeof(lf), &lf));
  // A negative height asks for the character height itself, without the internal leading.
  EXPECT_EQ(lf.lfHeight, -19);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, L"Arial");
}

TEST_F(SpeedButtonTest, ClickHandlerMayDestroyTheButtons) {
  // Action 2 closes the main window from inside the click.
  button2_.OnClick = [this](PressTime) {
    ++clicks2_;
    DestroyWindow(panel_.Hwnd());
  };
  SendMessageW(button2_.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
  SendMessageW(button2_.Hwnd(), WM_LBUTTONUP, 0, At(10, 10));
  EXPECT_EQ(clicks2_, 1);
  EXPECT_EQ(button2_.Hwnd(), nullptr);
  EXPECT_EQ(panel_.Hwnd(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SpeedButtonTest, LongCaptionWrapsIntoCentredLines) {
  // Only the window text is changed; the layout and the painting below have to pick up the new
  // caption by themselves.
  SetWindowTextW(button1_.Hwnd(), L"3. A caption much too long for the space beside the glyph");
  ButtonBlock block = button1_.Layout();
  ASSERT_GE(block.lines.size(), 2u);
  int columnLeft = block.glyph.right + 1;
  int columnRight = columnLeft;
  // The text column is as wide as its widest line, and the others are centred in it.
  for (const auto& l : block.lines) columnRight = std::max(columnRight, l.right);
  // The 316 px button less two insets of 3 and the 25 for glyph and gap, so 285.
  EXPECT_LE(columnRight - columnLeft, 316 - 6 - 25);
  for (size_t i = 0; i < block.lines.size(); ++i) {
    const auto& l = block.lines[i];
    EXPECT_LE(std::abs((l.left - columnLeft) - (columnRight - l.right)), 1) << i;
    if (i > 0) {
      EXPECT_EQ(l.top, block.lines[i - 1].bottom);
    }
  }
  // Each line gets ink of its own.
  Image img = Render(button1_.Hwnd());
  for (const auto& l : block.lines) {
    // Text taller than the button hangs over at top and bottom, so only the part within its 39 px
    // is searched.
    Rect visible{l.left, std::max(l.top, 0), l.right, std::min(l.bottom, 39)};
    EXPECT_GT(CountIn(img, visible, kBlack), 0);
  }
}

TEST_F(SpeedButtonTest, GlyphIsDrawnWithItsMagentaTransparent) {
  Image glyph = GlyphPixels(glyph_.get());
  // The bottom-left pixel sets the transparent colour; without magenta there the comparison below
  // would mean nothing.
  ASSERT_EQ(glyph.At(0, glyph.height - 1), kMagenta);
  Rect g = button1_.Layout().glyph;
  Image full = Render(button1_.Hwnd());
  // The same layout with nothing but magenta in the glyph: what shows through.
  HBITMAP blank = testing::MakeStandInGlyph();
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, blank);
    RECT all{0, 0, 24, 24};
    HBRUSH magenta = CreateSolidBrush(kMagenta);
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    // A bitmap can be in only one DC at a time, so it must leave this one before the button draws
    // with it.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  button1_.SetGlyph(blank);
  Image bare = Render(button1_.Hwnd());
  // The button only borrows its bitmap, so it gets the usual glyph back before the blank one is
  // deleted.
  button1_.SetGlyph(glyph_.get());
  DeleteObject(blank);
  int opaque = 0;
  for (int y = 0; y < glyph.height; ++y) {
    for (int x = 0; x < glyph.width; ++x) {
      // Under a magenta pixel the bare button must show; anywhere else the glyph's own colour must
      // arrive unchanged.
      COLORREF want = glyph.At(x, y) == kMagenta ? bare.At(g.left + x, g.top + y) : glyph.At(x, y);
      opaque += glyph.At(x, y) != kMagenta;
      ASSERT_EQ(full.At(g.left + x, g.top + y), want) << x << "," << y;
    }
  }
  // Without enough coloured pixels the loop would prove only the transparent half.
  EXPECT_GT(opaque, 100);
}

TEST_F(SpeedButtonTest, CaptionIsBlackNormallyAndWhiteHoveredOrPressed) {
  Rect text = button1_.Layout().lines.at(0);
  Image normal = Render(button1_.Hwnd());
  // Well over a few stray pixels, so the caption itself must have been drawn in this colour.
  EXPECT_GT(CountIn(normal, text, kBlack), 40);
  EXPECT_EQ(CountIn(normal, text, kWhite), 0);

  HoverFully(button1_);
  EXPECT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Hovered);
  Image hovered = Render(button1_.Hwnd());
  EXPECT_GT(CountIn(hovered, text, kWhite), 40);
  EXPECT_EQ(CountIn(hovered, text, kBlack), 0);

  SendMessageW(button1_.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(150, 20));
  Image pressed = Render(button1_.Hwnd());
  EXPECT_GT(CountIn(pressed, text, kWhite), 40);
  EXPECT_EQ(CountIn(pressed, text, kBlack), 0);
  // Pushed in: darker than the normal face below the caption.
  EXPECT_LT(Luma(pressed.At(150, 36)), Luma(normal.At(150, 36)));

  // Magenta in any of the three looks would be a transparent glyph pixel painted as it is.
  for (const Image* img : {&normal, &hovered, &pressed}) {
    EXPECT_EQ(std::count(img->pixels.begin(), img->pixels.end(), kMagenta), 0);
  }
}

// The fade follows the clock: 0.2 every 20 ms from the move that started it, never sooner. A
// frame shows the step due when it is drawn, so a busy machine or a coarse timer may skip one.
TEST_F(SpeedButtonTest, HoverCrossFadesInFiveStepsOfTwentyMilliseconds) {
  // Made where the test before left the pointer, the button may have had a move for a place the
  // pointer had left by then (Wine 10 sends one): at rest all the same.
  ASSERT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Normal);
  ASSERT_EQ(button1_.FadeAlpha(), 0);
  Image normal = Render(button1_.Hwnd());
  POINT c = CentreOnScreen(button1_);
  SetCursorPos(c.x, c.y);
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(button1_.Hwnd(), WM_MOUSEMOVE, 0, At(150, 20));
  // Alphas, not factors: on x87 a factor fresh from the FPU need not equal its stored copy.
  std::vector<int> seen{button1_.FadeAlpha()};
  Image mid;
  ASSERT_TRUE(PumpUntil(
      [&] {
        const int alpha = button1_.FadeAlpha();
        if (alpha != seen.back()) {
          seen.push_back(alpha);
          // Step k of 5 is due k * 20 ms after the move: alpha 51 k.
          EXPECT_GE(std::chrono::steady_clock::now() - start, kButtonFadeStep * (alpha / 51)) << alpha;
          if (mid.pixels.empty() && alpha < 255) mid = Render(button1_.Hwnd());
        }
        return alpha == 255;
      },
      2000));
  EXPECT_EQ(seen.front(), 0);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen[i] % 51, 0) << seen[i];
  }
  // The timer stops at the end: nothing left to kill.
  EXPECT_FALSE(KillTimer(button1_.Hwnd(), 1));

  Image hovered = Render(button1_.Hwnd());
  ASSERT_FALSE(mid.pixels.empty()) << "no frame between the two looks";
  // A face pixel clear of the glyph and caption lies between the two images.
  const int x = 5, y = 30;
  for (int shift : {0, 8, 16}) {
    auto part = [shift](COLORREF px) { return static_cast<int>((px >> shift) & 0xFF); };
    int a = part(normal.At(x, y)), b = part(hovered.At(x, y)), m = part(mid.At(x, y));
    EXPECT_GE(m, std::min(a, b));
    EXPECT_LE(m, std::max(a, b));
  }
  EXPECT_NE(mid.At(x, y), normal.At(x, y));
  EXPECT_NE(mid.At(x, y), hovered.At(x, y));

  // Leaving fades back to the normal image.
  SetCursorPos(600, 600);
  ASSERT_TRUE(PumpUntil([&] { return button1_.FadeFactor() == 0.0; }, 2000));
  EXPECT_EQ(button1_.CurrentLook(), TbsSkinSpeedButton::Look::Normal);
  Image back = Render(button1_.Hwnd());
  EXPECT_EQ(back.pixels, normal.pixels);
}

// WM_TIMER comes only when the queue is empty and no more often than the system's clock allows:
// a thread busy for 70 ms finds three steps due at its first frame, not one.
TEST_F(SpeedButtonTest, AFadeThatCouldNotBeDrawnForAWhileCatchesUpWithTheClock) {
  POINT c = CentreOnScreen(button1_);
  SetCursorPos(c.x, c.y);
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(button1_.Hwnd(), WM_MOUSEMOVE, 0, At(150, 20));
  Sleep(70);
  ASSERT_TRUE(PumpUntil([&] { return button1_.FadeAlpha() != 0; }, 2000));
  EXPECT_GE(button1_.FadeAlpha(), 153);
  ASSERT_TRUE(PumpUntil([&] { return button1_.FadeAlpha() == 255; }, 2000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kButtonFadeStep * 5);
}

// However the pointer goes, the button does not stay lit. WM_MOUSELEAVE answers the leave request
// the button makes on a move, which may be taken from the queue after the pointer went on, and
// while the button holds the capture only its moves say where the pointer is. (A window that
// comes up over a button that holds no capture is left out: Wine's tracking asks only whether
// the pointer is still inside the button's rect, so only Windows posts that leave.)
TEST_F(SpeedButtonTest, TheButtonFadesBackHoweverThePointerLeaves) {
  const auto atRest = [this] {
    return button1_.CurrentLook() == TbsSkinSpeedButton::Look::Normal && button1_.FadeAlpha() == 0;
  };
  const struct {
    const char* name;
    bool hoveredFirst;
    HWND (*leave)(HWND button, POINT centre);  // returns a window to close afterwards
  } ways[] = {
      {"the pointer moves away", true,
       [](HWND, POINT) -> HWND {
         SetCursorPos(600, 600);
         return nullptr;
       }},
      {"a move taken from the queue after the pointer went on", false,
       [](HWND button, POINT) -> HWND {
         SetCursorPos(600, 600);
         SendMessageW(button, WM_MOUSEMOVE, 0, At(150, 20));
         return nullptr;
       }},
      {"a window comes up while the button holds the capture, which then ends", true,
       [](HWND button, POINT at) {
         SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(150, 20));
         HWND cover = Cover(at);
         Pump(100);  // where a leave comes for the cover, it comes while captured
         ReleaseCapture();
         return cover;
       }},
  };
  const POINT centre = CentreOnScreen(button1_);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    if (way.hoveredFirst) HoverFully(button1_);
    HWND leftOpen = way.leave(button1_.Hwnd(), centre);
    EXPECT_TRUE(PumpUntil(atRest, 2000));
    if (leftOpen) DestroyWindow(leftOpen);
    SetCursorPos(600, 600);
    ASSERT_TRUE(PumpUntil(atRest, 2000));
  }
  EXPECT_EQ(clicks1_, 0);
}

TEST_F(SpeedButtonTest, TooltipIsTheStandardOneWithItsHintAndDelays) {
  for (auto* b : {&button1_, &button2_}) {
    HWND tip = b->Tooltip();
    ASSERT_TRUE(IsWindow(tip));
    wchar_t cls[64] = {};
    GetClassNameW(tip, cls, 64);
    EXPECT_STREQ(cls, TOOLTIPS_CLASSW);
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 2500);
    wchar_t text[64] = {};
    TTTOOLINFOW ti{};
    // The V2 size leaves out the structure's last field; older common controls refuse the longer
    // one.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = b->Hwnd();
    // The tooltip looks a tool up by window and id together, and here the button's window handle
    // serves as both.
    ti.uId = reinterpret_cast<UINT_PTR>(b->Hwnd());
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, L"button hint");
  }
}

// The tip's delay is 500 ms from the pointer's arrival: timed from before the move, the tip shows
// no sooner, however late a loaded machine shows it.
TEST_F(SpeedButtonTest, TooltipShowsAfterThePointerRests) {
  POINT c = CentreOnScreen(button2_);
  const DWORD moved = GetTickCount();
  SetCursorPos(c.x, c.y);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(button2_.Tooltip()) != FALSE; }, 5000));
  EXPECT_GE(GetTickCount() - moved, 450u) << "shown before the pointer rested";
}

// COM for the test's thread, the one the windows live on, as a screen reader's in-process hook
// would find it.
class AccessibleSpeedButtonTest : public SpeedButtonTest {
 protected:
  // Hides the base fixture's function of the same name, so it has to call that one itself. COM is
  // started before the host exists and, in the matching teardown, closed after the host is gone.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SpeedButtonTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    SpeedButtonTest::TearDownTestSuite();
    CoUninitialize();
  }
};

TEST_F(AccessibleSpeedButtonTest, ButtonsArePushButtonsNamedByTheirCaptionsInAnUnnamedGrouping) {
  // Only button 1 gets a shortcut, so the table covers both a button with one and a button
  // without.
  button1_.SetKeyboardShortcut(L"1");
  const struct {
    const char* what;
    HWND hwnd;
    LONG role;
    std::wstring name, action, shortcut;
  } cases[] = {
      {"panel", panel_.Hwnd(), ROLE_SYSTEM_GROUPING, L"", L"", L""},
      {"button 1", button1_.Hwnd(), ROLE_SYSTEM_PUSHBUTTON, kCaption1, L"Press", L"1"},
      {"button 2", button2_.Hwnd(), ROLE_SYSTEM_PUSHBUTTON, kCaption2, L"Press", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sdtest::ClientObject acc(c.hwnd);
    ASSERT_TRUE(acc.Ok());
    EXPECT_EQ(acc.Role(), c.role);
    const auto [name, name_hr] = acc.Text(&IAccessible::get_accName);
    EXPECT_EQ(name, c.name);
    // S_FALSE says that the object has no name, which a client can tell from a name that happens
    // to be empty.
    EXPECT_EQ(name_hr, c.name.empty() ? S_FALSE : S_OK);
    EXPECT_EQ(acc.Text(&IAccessible::get_accDefaultAction).first, c.action);
    EXPECT_EQ(acc.Text(&IAccessible::get_accKeyboardShortcut).first, c.shortcut);
    EXPECT_EQ(acc.Text(&IAccessible::get_accValue).second, DISP_E_MEMBERNOTFOUND) << "no value";
    // None of them takes the keyboard focus.
    EXPECT_EQ(acc.State() & STATE_SYSTEM_FOCUSABLE, 0);
    // Where it is comes from the system's own object for the window.
    LONG x = 0, y = 0, w = 0, h = 0;
    // The location comes as left, top, width and height on the screen, not as two corners.
    ASSERT_EQ(acc->accLocation(&x, &y, &w, &h, sdtest::ClientObject::Self()), S_OK);
    RECT r;
    GetWindowRect(c.hwnd, &r);
    EXPECT_EQ(x, r.left);
    EXPECT_EQ(y, r.top);
    EXPECT_EQ(w, r.right - r.left);
    EXPECT_EQ(h, r.bottom - r.top);
    IDispatch* parent = nullptr;
    EXPECT_EQ(acc->get_accParent(&parent), S_OK);
    ASSERT_NE(parent, nullptr);
    // The parent is handed out with a reference that the caller has to give back.
    parent->Release();
  }
}

TEST_F(AccessibleSpeedButtonTest, PressRunsTheClickFromTheMessageLoopUnlessDisabled) {
  const sdtest::ClientObject acc(button1_.Hwnd());
  ASSERT_TRUE(acc.Ok());
  EXPECT_EQ(acc->accDoDefaultAction(sdtest::ClientObject::Self()), S_OK);
  // The client's call returns before the click runs: an action may take a whole transfer.
  EXPECT_EQ(clicks1_, 0);
  EXPECT_TRUE(PumpUntil([&] { return clicks1_ == 1; }, 2000));
  EXPECT_EQ(clicks2_, 0);
  EnableWindow(button1_.Hwnd(), FALSE);
  EXPECT_EQ(acc->accDoDefaultAction(sdtest::ClientObject::Self()), S_OK);
  Pump(100);
  EXPECT_EQ(clicks1_, 1) << "a disabled button is not pressed";
  EnableWindow(button1_.Hwnd(), TRUE);
  button1_.Press();
  EXPECT_EQ(clicks1_, 2);
  // The grouping has no default action.
  const sdtest::ClientObject panel(panel_.Hwnd());
  ASSERT_TRUE(panel.Ok());
  EXPECT_EQ(panel->accDoDefaultAction(sdtest::ClientObject::Self()), DISP_E_MEMBERNOTFOUND);
}

// A client's call carries the time of the message that brought it, not the time the press runs
// from the loop: a call that waited in the queue during an action is a press given then.
TEST_F(AccessibleSpeedButtonTest, PressCarriesTheTimeOfTheMessageThatBroughtTheCall) {
  const sdtest::ClientObject acc(button1_.Hwnd());
  ASSERT_TRUE(acc.Ok());
  Pump(20);
  ASSERT_TRUE(PostMessageW(host_, WM_NULL, 0, 0));
  Sleep(300);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, host_, WM_NULL, WM_NULL, PM_REMOVE));
  const auto brought = static_cast<DWORD>(GetMessageTime());
  ASSERT_EQ(acc->accDoDefaultAction(sdtest::ClientObject::Self()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return clicks1_ == 1; }, 2000));
  EXPECT_EQ(givenAt1_.message_time, brought);
  EXPECT_GE(GetTickCount() - givenAt1_.message_time, 250u);
}

// The message the button posts itself for the default action (WM_USER + 1, as a probe watching
// the button finds it) is any program's to post, with any parameters: posted by another, it
// presses nothing, and beside a client's call it runs only that call's press, with the call's time.
TEST_F(AccessibleSpeedButtonTest, APressMessageThatNoCallGaveRunsNothing) {
  constexpr UINT kPressMessage = WM_USER + 1;
  const WPARAM later = GetTickCount() + 20000;
  ASSERT_TRUE(PostMessageW(button1_.Hwnd(), kPressMessage, later, 0));
  Pump(100);
  EXPECT_EQ(clicks1_, 0) << "pressed by a posted message";
  const sdtest::ClientObject acc(button1_.Hwnd());
  ASSERT_TRUE(acc.Ok());
  Pump(20);
  ASSERT_TRUE(PostMessageW(host_, WM_NULL, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, host_, WM_NULL, WM_NULL, PM_REMOVE));
  const auto brought = static_cast<DWORD>(GetMessageTime());
  ASSERT_EQ(acc->accDoDefaultAction(sdtest::ClientObject::Self()), S_OK);
  ASSERT_TRUE(PostMessageW(button1_.Hwnd(), kPressMessage, later, 0));
  Pump(100);
  EXPECT_EQ(clicks1_, 1);
  EXPECT_EQ(givenAt1_.message_time, brought);
}

// The texts any host gives; the window's own are read from it in ui_win_tests.
TEST_F(AccessibleSpeedButtonTest, TheHostNamesTheDefaultActionAndDescribesTheKey) {
  button1_.SetKeyboardShortcut(L"1");
  button1_.SetDescription(L"단축키 1");
  button1_.SetDefaultActionName(L"누르기");
  const sdtest::ClientObject acc1(button1_.Hwnd());
  const sdtest::ClientObject acc2(button2_.Hwnd());
  ASSERT_TRUE(acc1.Ok() && acc2.Ok());
  EXPECT_EQ(acc1.Text(&IAccessible::get_accDescription), std::make_pair(std::wstring(L"단축키 1"), S_OK));
  EXPECT_EQ(acc1.Text(&IAccessible::get_accDefaultAction).first, L"누르기");
  EXPECT_EQ(acc1.Text(&IAccessible::get_accKeyboardShortcut).first, L"1");
  // A description nobody has set is reported as missing by S_FALSE, with empty text.
  EXPECT_EQ(acc2.Text(&IAccessible::get_accDescription), std::make_pair(std::wstring(), S_FALSE));
  EXPECT_EQ(acc2.Text(&IAccessible::get_accDefaultAction).first, L"Press") << "until the host names it";
}

// COM's identity rule: every interface the object hands out leads back to the same IUnknown, and
// asked again for IAccessible, to the object itself rather than the standard one it wraps.
TEST_F(AccessibleSpeedButtonTest, EveryInterfaceLeadsBackToTheOneObject) {
  const sdtest::ClientObject acc(button1_.Hwnd());
  ASSERT_TRUE(acc.Ok());
  // A successful QueryInterface adds a reference, so each pointer this returns has to be released
  // by the test.
  auto ask = [](IUnknown* from, REFIID iid) {
    void* out = nullptr;
    const HRESULT hr = from->QueryInterface(iid, &out);
    // Any COM interface starts with IUnknown's methods, so the raw pointer can be held as one.
    return std::make_pair(hr, static_cast<IUnknown*>(out));
  };
  const auto [hr, identity] = ask(acc.operator->(), IID_IUnknown);
  ASSERT_EQ(hr, S_OK);
  const struct {
    const char* what;
    IID iid;
  } handed_out[] = {{"IUnknown", IID_IUnknown},
                    {"IDispatch", IID_IDispatch},
                    {"IAccessible", IID_IAccessible},
                    {"IOleWindow", IID_IOleWindow}};
  for (const auto& c : handed_out) {
    SCOPED_TRACE(c.what);
    const auto [got, p] = ask(acc.operator->(), c.iid);
    ASSERT_EQ(got, S_OK);
    const auto [back_hr, back] = ask(p, IID_IUnknown);
    // COM promises a stable address only for IUnknown, so this is the pointer to compare for
    // identity.
    EXPECT_EQ(back, identity);
    const auto [again_hr, again] = ask(p, IID_IAccessible);
    ASSERT_EQ(again_hr, S_OK);
    EXPECT_EQ(again, static_cast<IUnknown*>(acc.operator->()));
    VARIANT role{};
    // Shows that the pointer leads to the button's own answers and is not merely equal.
    EXPECT_EQ(static_cast<IAccessible*>(again)->get_accRole(sdtest::ClientObject::Self(), &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
    for (IUnknown* each : {p, back, again}) each->Release();
  }
  const auto [window_hr, window] = ask(acc.operator->(), IID_IOleWindow);
  ASSERT_EQ(window_hr, S_OK);
  HWND hwnd = nullptr;
  EXPECT_EQ(static_cast<IOleWindow*>(static_cast<void*>(window))->GetWindow(&hwnd), S_OK);
  EXPECT_EQ(hwnd, button1_.Hwnd());
  window->Release();
  HWND found = nullptr;
  EXPECT_EQ(WindowFromAccessibleObject(acc.operator->(), &found), S_OK);
  EXPECT_EQ(found, button1_.Hwnd());
  // Nothing it could not take back: the button has no children to enumerate.
  EXPECT_EQ(ask(acc.operator->(), IID_IEnumVARIANT).first, E_NOINTERFACE);
  // Held until here so that the address compared in the loop stayed that of a living object.
  identity->Release();
}

TEST_F(AccessibleSpeedButtonTest, AnObjectKeptPastItsWindowAnswersThatItIsDisconnected) {
  // A button of the test's own, since its window is destroyed while the client still holds the
  // object.
  TbsSkinSpeedButton button;
  ASSERT_TRUE(button.Create(panel_.Hwnd(), 6, 5, 100, std::wstring_view(L"short-lived")));
  const sdtest::ClientObject acc(button.Hwnd());
  ASSERT_TRUE(acc.Ok());
  EXPECT_EQ(acc.Text(&IAccessible::get_accName).first, L"short-lived");
  // Fetched while the window exists, so that the later call tests an interface the client already
  // had.
  IOleWindow* window = nullptr;
  ASSERT_EQ(acc->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)), S_OK);
  DestroyWindow(button.Hwnd());
  // The client's references keep the object alive after its window, so each call must still be
  // answered, with an error instead of stale data.
  EXPECT_EQ(acc.Text(&IAccessible::get_accName).second, RPC_E_DISCONNECTED);
  EXPECT_EQ(acc->accDoDefaultAction(sdtest::ClientObject::Self()), RPC_E_DISCONNECTED);
  LONG children = 0;
  EXPECT_EQ(acc->get_accChildCount(&children), RPC_E_DISCONNECTED);
  HWND gone = nullptr;
  EXPECT_EQ(window->GetWindow(&gone), RPC_E_DISCONNECTED) << "no handle of a destroyed window";
  EXPECT_EQ(gone, nullptr);
  window->Release();
}

TEST(SkinPanel, DestroyingTheHostLeavesNoDanglingWindows) {
  // A host of its own, because the test destroys it and the suite's host is shared.
  HWND host = CreateHost();
  ASSERT_TRUE(host);
  TbsSkinPanel panel;
  TbsSkinSpeedButton button;
  ASSERT_TRUE(panel.Create(host, 0, 0, 659, 53, std::wstring_view(L"p")));
  ASSERT_TRUE(button.Create(panel.Hwnd(), 6, 5, 316, std::wstring_view(L"b")));
  // Noted beforehand, since the button's window is gone by the time the tip is checked.
  HWND tip = button.Tooltip();
  DestroyWindow(host);
  EXPECT_EQ(panel.Hwnd(), nullptr);
  EXPECT_EQ(button.Hwnd(), nullptr);
  // A tooltip is a popup and not a child of the button, so its end needs a check of its own.
  EXPECT_FALSE(IsWindow(tip));
}

}  // namespace
}  // namespace controls
