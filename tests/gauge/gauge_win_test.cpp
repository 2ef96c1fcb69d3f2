#include "controls/gauge_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/gauge_math.h"
#include "controls/skin_colors.h"
#include "controls/window_win.h"
#include "platform/message_pump.h"
#include "platform/wide_win.h"
#include "tests/buttons/accessible_client_win.h"
#include "tests/gauge/recorded_annotations_win.h"
#include "tests/support/gauge_probe_win.h"
#include "tests/support/import_hook_win.h"

#include <versionhelpers.h>

namespace controls {
namespace {

// The text the main window's gauge starts with: Hangul, so the fallback fonts draw part of it.
constexpr char kIdleText[] = "1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...";

uint32_t Pixel(COLORREF c) { return uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c); }

struct Image {
  int width, height;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Image Render(const TbsSkinGauge& g, int width, int height) { return {width, height, RenderGauge(g, width, height)}; }

// Neither background, outline nor fill: what the text put there.
struct Ink {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < 0; }
};

Ink FindInk(const Image& im) {
  const uint32_t plain[] = {Pixel(GetSysColor(COLOR_WINDOW)), Pixel(GetSysColor(COLOR_BTNSHADOW)),
                            Pixel(Ref(skin::kGaugeFill))};
  Ink ink;
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x) {
      if (std::find(std::begin(plain), std::end(plain), im.at(x, y)) != std::end(plain)) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

void HideText(TbsSkinGauge& g) {
  g.SetShowProgressText(false);
  g.SetShowPercent(false);
}

TEST(PaintGauge, BackgroundOutlineAndFilledWidth) {
  struct Case {
    int32_t max, value;
    int width;
    int filled;  // pixels of bar colour from x = 1
  } const cases[] = {
      {3, 1, 655, 217},     {3, 1, 659, 218},  {100, 0, 655, 0}, {100, 37, 655, 241},
      {100, 100, 655, 653}, {-5, 0, 655, 653}, {0, 0, 655, 0},
  };
  const uint32_t background = Pixel(GetSysColor(COLOR_WINDOW));
  const uint32_t outline = Pixel(GetSysColor(COLOR_BTNSHADOW));
  const uint32_t fill = 0xB6BDD2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " of " << c.max << " at " << c.width);
    TbsSkinGauge g;
    HideText(g);
    g.SetMaxValue(c.max);
    g.SetValue(c.value);
    const Image im = Render(g, c.width, 63);
    ASSERT_EQ(im.pixels.size(), size_t(c.width) * 63);
    for (int x = 0; x < c.width; ++x) {
      ASSERT_EQ(im.at(x, 0), outline) << x;
      ASSERT_EQ(im.at(x, 62), outline) << x;
    }
    for (int y = 0; y < 63; ++y) {
      ASSERT_EQ(im.at(0, y), outline) << y;
      ASSERT_EQ(im.at(c.width - 1, y), outline) << y;
    }
    for (int y : {1, 31, 61}) {
      for (int x = 1; x < c.width - 1; ++x) {
        ASSERT_EQ(im.at(x, y), x <= c.filled ? fill : background) << x << "," << y;
      }
    }
  }
}

TEST(PaintGauge, TextIsCentredByTheIntegerRule) {
  TbsSkinGauge g(kIdleText);
  g.SetMaxValue(100);
  g.SetValue(37);
  const Image im = Render(g, 655, 63);
  const Ink ink = FindInk(im);
  ASSERT_FALSE(ink.empty());

  // Measured as the gauge measures: through the runs of the fallback, Hangul included.
  const ScreenDc screen;
  const FallbackFont font = CreateGaugeFont();
  const SIZE extent = font.Extent(screen.Get(), platform::Widen(g.DisplayText()));

  const TextOrigin at = GaugeTextOrigin(655, 63, extent.cx, extent.cy, skin::kGaugeFont.height);
  EXPECT_GE(ink.left, at.left);
  EXPECT_LE(ink.right, at.left + extent.cx);
  EXPECT_GE(ink.top, at.top);
  EXPECT_LE(ink.bottom, at.top + extent.cy);
  // Glyphs sit a pixel or two inside their cells; the ink's middle is the control's.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 655 / 2.0, 4.0);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 63 / 2.0, 5.0);
  EXPECT_GT(ink.bottom - ink.top, 10);  // a 19-pixel font, not a fallback of a few pixels
}

TEST(PaintGauge, WideTextIsCutAtBothSides) {
  TbsSkinGauge g;
  g.SetProgressText(std::string(60, 'W'));
  const Image im = Render(g, 200, 40);
  const Ink ink = FindInk(im);
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.left, 3);
  EXPECT_GE(ink.right, 196);
}

TEST(PaintGauge, NothingDrawnForAnEmptyText) {
  TbsSkinGauge g;
  HideText(g);
  g.SetValue(50);
  EXPECT_TRUE(FindInk(Render(g, 655, 63)).empty());
  g.SetShowPercent(true);
  EXPECT_FALSE(FindInk(Render(g, 655, 63)).empty());
}

// A crash (the gauge's work run after the gauge went, say) ends the exe at once with a line that
// names the test, rather than wait for a debugger's dialog that Wine 8 shows and no one closes.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* crash) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::fflush(stdout);
  std::fprintf(stderr, "%s.%s crashed: exception 0x%08lx at %p\n", test ? test->test_suite_name() : "?",
               test ? test->name() : "?", crash->ExceptionRecord->ExceptionCode,
               crash->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A shown top-level window holding the gauge, so invalidation and painting really happen. The
// top-level window is made once: under Wine mapping one takes a while.
class GaugeWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetUnhandledExceptionFilter(ReportCrash);
    parent_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"gauge test", WS_POPUP | WS_VISIBLE, 0, 0, 700, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  static void TearDownTestSuite() {
    if (parent_) DestroyWindow(parent_);
    parent_ = nullptr;
    platform::ProcessMessages();
  }
  void SetUp() override {
    ASSERT_NE(parent_, nullptr) << "no window station (is DISPLAY set?)";
    ASSERT_TRUE(window_.Create(parent_, 10, 10, 655, 63, gauge_));
    UpdateWindow(parent_);
    platform::ProcessMessages();
  }
  void TearDown() override {
    if (window_.Hwnd()) DestroyWindow(window_.Hwnd());
    platform::ProcessMessages();
  }

  std::wstring WindowText() const {
    wchar_t buf[256] = {};
    GetWindowTextW(window_.Hwnd(), buf, 256);
    return buf;
  }
  bool Invalid() const { return GetUpdateRect(window_.Hwnd(), nullptr, FALSE) != FALSE; }
  // What the window shows, read back from its client area like RenderGauge's pixels.
  Image Screen() const {
    const ClientDc dc(window_.Hwnd());
    const PixelBitmap copy(dc.Get(), 655, 63);
    if (!copy.Ok() || !BitBlt(copy.Get(), 0, 0, 655, 63, dc.Get(), 0, 0, SRCCOPY)) return {};
    GdiFlush();
    Image shown{655, 63, std::vector<uint32_t>(copy.Row(0), copy.Row(63))};
    for (uint32_t& p : shown.pixels) p &= 0x00ffffffu;
    return shown;
  }
  // Pixels the gauge never paints over all of the window, so that what shows afterwards is what
  // the gauge painted.
  void Scribble() const {
    const ClientDc dc(window_.Hwnd());
    Fill(dc.Get(), {0, 0, 655, 63}, RGB(255, 0, 255));
    GdiFlush();
  }
  // What the window shows at (x, y), read back from its client area.
  uint32_t Shown(int x, int y) const {
    const ClientDc dc(window_.Hwnd());
    return Pixel(GetPixel(dc.Get(), x, y));
  }

  TbsSkinGauge gauge_{kIdleText};
  GaugeWindow window_;
  static inline HWND parent_ = nullptr;
};

TEST_F(GaugeWindowTest, WindowTextIsTheDisplayedText) {
  EXPECT_EQ(WindowText(), platform::Widen(gauge_.DisplayText()));
  EXPECT_EQ(WindowText(), L"1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...0%");
  gauge_.SetProgressText(" 파일 다운로드중...");
  gauge_.SetValue(37);
  EXPECT_EQ(WindowText(), L" 파일 다운로드중...37%");
  gauge_.SetMaxValue(10);
  EXPECT_EQ(WindowText(), L" 파일 다운로드중...100%");
}

// A value's repaint waits for the next pass of window events, the pump's or the main loop's, and
// is drawn straight onto the window there, without an invalidation.
TEST_F(GaugeWindowTest, OnlyAValueThatChangesThePixelsRepaintsAtTheNextPass) {
  const uint32_t background = Pixel(GetSysColor(COLOR_WINDOW));
  const uint32_t fill = Pixel(Ref(skin::kGaugeFill));
  constexpr int x = 200, y = 5;   // inside a 37% bar (241 pixels), above the text
  gauge_.SetMaxValue(1'000'000);  // repainted at once
  const int renders = GaugeProbe::Renders(window_);
  gauge_.SetValue(500);  // neither a percent nor a pixel of the bar
  platform::ProcessMessages();
  EXPECT_EQ(GaugeProbe::Renders(window_), renders);
  gauge_.SetValue(370'000);
  EXPECT_EQ(Shown(x, y), background);
  EXPECT_FALSE(Invalid());
  platform::ProcessMessages();
  EXPECT_EQ(GaugeProbe::Renders(window_), renders + 1);
  EXPECT_EQ(Shown(x, y), fill);
  EXPECT_FALSE(Invalid());
  gauge_.SetValue(0);  // a transfer's end, which the main loop's pass shows
  EXPECT_EQ(Shown(x, y), fill);
  PostQuitMessage(0);
  EXPECT_EQ(platform::RunEventLoop(), 0);
  EXPECT_EQ(Shown(x, y), background);
  EXPECT_EQ(GaugeProbe::Renders(window_), renders + 2);
}

// A step's look is put together from the bar drawn empty and drawn full: the same pixels as a
// paint of that look, wherever the bar's edge falls, across the text too.
TEST_F(GaugeWindowTest, EachStepShowsWhatAPaintOfItsLookDraws) {
  gauge_.SetMaxValue(1000);
  for (const int32_t v : {1, 2, 3, 370, 499, 500, 501, 520, 998, 999}) {
    gauge_.SetValue(v);
    platform::ProcessMessages();
    EXPECT_EQ(Screen().pixels, Render(gauge_, 655, 63).pixels) << "value " << v;
  }
  gauge_.SetMaxValue(-1);  // the whole bar
  EXPECT_EQ(Screen().pixels, Render(gauge_, 655, 63).pixels);
}

// A paint the system asks for (the window uncovered, say) shows the whole look, whatever the
// canvas held already: the system may have lost any of the window's pixels.
TEST_F(GaugeWindowTest, APaintTheSystemAsksForShowsTheWholeLook) {
  gauge_.SetMaxValue(1'000'000);
  gauge_.SetValue(370'000);
  platform::ProcessMessages();
  const struct {
    const char* what;
    int32_t value;
  } paints[] = {{"the look shown already", 370'000}, {"a new fill, its repaint due", 371'000}};
  for (const auto& paint : paints) {
    SCOPED_TRACE(paint.what);
    gauge_.SetValue(paint.value);
    Scribble();
    InvalidateRect(window_.Hwnd(), nullptr, FALSE);
    UpdateWindow(window_.Hwnd());
    platform::ProcessMessages();
    EXPECT_EQ(Screen().pixels, Render(gauge_, 655, 63).pixels);
  }
}

// Without a bitmap (the system has none to give) the gauge paints straight onto the window, as
// the system asks and as progress steps are due, rather than leave it blank.
TEST_F(GaugeWindowTest, WithoutABitmapTheGaugeIsPaintedStraightOntoTheWindow) {
  struct NoBitmaps {
    static HBITMAP WINAPI Refuse(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const sdtest::ImportHook hook{"gdi32.dll", "CreateDIBSection", reinterpret_cast<void*>(&Refuse)};
  };
  DestroyWindow(window_.Hwnd());
  platform::ProcessMessages();
  gauge_.SetMaxValue(1000);
  gauge_.SetValue(370);
  const struct {
    const char* what;
    std::function<void()> paint;
  } paints[] = {
      {"a new window's first paint",
       [this] {
         ASSERT_TRUE(window_.Create(parent_, 10, 10, 655, 63, gauge_));
         Scribble();
         UpdateWindow(window_.Hwnd());
       }},
      {"a paint the system asks for",
       [this] {
         Scribble();
         InvalidateRect(window_.Hwnd(), nullptr, FALSE);
         UpdateWindow(window_.Hwnd());
       }},
      {"a due repaint",
       [this] {
         Scribble();
         gauge_.SetValue(620);
         platform::ProcessMessages();
       }},
  };
  for (const auto& paint : paints) {
    SCOPED_TRACE(paint.what);
    {
      const NoBitmaps none;
      paint.paint();
    }
    EXPECT_EQ(Screen().pixels, Render(gauge_, 655, 63).pixels);
  }
}

TEST_F(GaugeWindowTest, ABurstCostsAtMostOneRepaintPerPumpPass) {
  gauge_.SetMaxValue(10'000);
  const int before = GaugeProbe::Renders(window_);
  for (int32_t v = 1; v <= 5000; ++v) gauge_.SetValue(v);
  platform::ProcessMessages();
  EXPECT_EQ(GaugeProbe::Renders(window_), before + 1);
  for (int pass = 0; pass < 3; ++pass) {
    gauge_.SetValue(6000 + pass * 1000);
    platform::ProcessMessages();
    platform::ProcessMessages();
  }
  EXPECT_EQ(GaugeProbe::Renders(window_), before + 4);
}

TEST_F(GaugeWindowTest, TextAndMaximumRepaintBeforeReturning) {
  const int before = GaugeProbe::Renders(window_);
  gauge_.SetProgressText("abc");
  EXPECT_EQ(GaugeProbe::Renders(window_), before + 1);
  EXPECT_FALSE(Invalid());
  gauge_.SetMaxValue(0);  // 0% either way: nothing new to draw
  EXPECT_EQ(GaugeProbe::Renders(window_), before + 1);
  gauge_.SetValue(0);
  gauge_.SetMaxValue(-1);  // 100%, full bar
  EXPECT_EQ(GaugeProbe::Renders(window_), before + 2);
}

struct NameEvents {
  static inline HWND watched = nullptr;
  static inline int client = 0;
  static void CALLBACK Hook(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (event == EVENT_OBJECT_NAMECHANGE && hwnd == watched && object == OBJID_CLIENT && child == CHILDID_SELF)
      ++client;
  }
};

TEST_F(GaugeWindowTest, AStatusChangeIsAnnouncedButNotAPercent) {
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                             NameEvents::Hook, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  NameEvents::watched = window_.Hwnd();
  NameEvents::client = 0;
  gauge_.SetProgressText(" 파일 다운로드중...");
  platform::ProcessMessages();
  EXPECT_EQ(NameEvents::client, 1);
  for (int32_t v = 1; v < 100; ++v) {
    gauge_.SetValue(v);
    platform::ProcessMessages();
  }
  gauge_.SetProgressText(" 파일 다운로드중...");  // the same text again
  platform::ProcessMessages();
  EXPECT_EQ(NameEvents::client, 1);
  gauge_.SetProgressText("done");
  platform::ProcessMessages();
  EXPECT_EQ(NameEvents::client, 2);
  UnhookWinEvent(hook);
}

// Every accessibility event the gauge's client object raises, by kind.
struct AccessibleEvents {
  static inline HWND watched = nullptr;
  static inline int name = 0, value = 0, live = 0;
  static void CALLBACK Hook(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (hwnd != watched || object != OBJID_CLIENT || child != CHILDID_SELF) return;
    if (event == EVENT_OBJECT_NAMECHANGE) ++name;
    if (event == EVENT_OBJECT_VALUECHANGE) ++value;
    if (event == 0x8019) ++live;  // EVENT_OBJECT_LIVEREGIONCHANGED
  }
};

// UI Automation's LiveSetting property, as the gauge annotates its client object.
constexpr GUID kLiveSetting{0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};

TEST_F(GaugeWindowTest, ToAScreenReaderAProgressBarNamedByItsStatusWithThePercentAsValue) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  sdtest::RecordedAnnotations annotations;
  ASSERT_TRUE(annotations.Ok());
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, 0x8019, nullptr, AccessibleEvents::Hook,
                                             GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  AccessibleEvents::watched = window_.Hwnd();
  {
    const sdtest::ClientObject acc(window_.Hwnd());
    ASSERT_TRUE(acc.Ok());
    EXPECT_EQ(acc.Role(), ROLE_SYSTEM_PROGRESSBAR);
    EXPECT_EQ(acc.Text(&IAccessible::get_accName).first, L"1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...");
    EXPECT_EQ(acc.Text(&IAccessible::get_accValue).first, L"0%");
    EXPECT_EQ(acc.State() & STATE_SYSTEM_FOCUSABLE, 0);

    gauge_.SetProgressText(" 파일 다운로드중...");
    gauge_.SetMaxValue(1000);
    platform::ProcessMessages();
    EXPECT_EQ(acc.Text(&IAccessible::get_accName).first, L" 파일 다운로드중...");
    // A transfer's progress: the value follows each percent, one event for each.
    AccessibleEvents::value = 0;
    for (int32_t v = 0; v < 1000; v += 7) {
      gauge_.SetValue(v);
      platform::ProcessMessages();
      ASSERT_EQ(acc.Text(&IAccessible::get_accValue).first, std::to_wstring(gauge_.Percent()) + L"%") << v;
    }
    EXPECT_EQ(AccessibleEvents::value, 99);  // 1% to 99%, 0% was there before
    gauge_.SetValue(0);
    platform::ProcessMessages();
    EXPECT_EQ(acc.Text(&IAccessible::get_accValue).first, L"0%");
    EXPECT_EQ(AccessibleEvents::value, 100);

    // A new status: its name event and, where Windows has live regions, the live region's.
    AccessibleEvents::name = AccessibleEvents::live = 0;
    gauge_.SetProgressText(" 파일 다운로드 완료...");
    platform::ProcessMessages();
    EXPECT_EQ(AccessibleEvents::name, 1);
    EXPECT_EQ(AccessibleEvents::live, IsWindows8OrGreater() ? 1 : 0);
    EXPECT_EQ(acc.Text(&IAccessible::get_accName).first, L" 파일 다운로드 완료...");

    // A status that is not shown is no name; the percentage stays the value.
    gauge_.SetShowProgressText(false);
    EXPECT_EQ(acc.Text(&IAccessible::get_accName), std::make_pair(std::wstring(), S_FALSE));
    EXPECT_EQ(acc.Text(&IAccessible::get_accValue).first, L"0%");
  }
  UnhookWinEvent(hook);
  // Where Windows has live regions, the client object is a polite one from the first question on,
  // and the annotation comes off with the window.
  const HWND gauge = window_.Hwnd();
  DestroyWindow(gauge);
  const size_t live = IsWindows8OrGreater() ? 1 : 0;
  ASSERT_EQ(annotations.sets.size(), live);
  ASSERT_EQ(annotations.clears.size(), live);
  if (live) {
    const auto& set = annotations.sets.front();
    EXPECT_EQ(set.hwnd, gauge);
    EXPECT_EQ(set.object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_EQ(set.child, static_cast<DWORD>(CHILDID_SELF));
    EXPECT_TRUE(set.property == kLiveSetting);
    EXPECT_EQ(set.value.vt, VT_I4);
    EXPECT_EQ(set.value.lVal, 1) << "polite";
    const auto& cleared = annotations.clears.front();
    EXPECT_EQ(cleared.hwnd, gauge);
    EXPECT_EQ(cleared.object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_EQ(cleared.child, static_cast<DWORD>(CHILDID_SELF));
    EXPECT_TRUE(cleared.properties == std::vector<GUID>{kLiveSetting});
  }
  CoUninitialize();
}

// Its repaint due, the window goes: the next pass has nothing of the gauge's to run.
TEST_F(GaugeWindowTest, DestroyingTheWindowUnbindsTheModel) {
  gauge_.SetValue(50);
  DestroyWindow(window_.Hwnd());
  EXPECT_EQ(window_.Hwnd(), nullptr);
  EXPECT_EQ(gauge_.Observer(), nullptr);
  platform::ProcessMessages();
  gauge_.SetValue(60);
  gauge_.SetProgressText("x");
  platform::ProcessMessages();
}

// The other way round: the control goes first, its repaint due, and takes its window with it,
// which still unbinds the model on its way and leaves the next pass nothing of the gauge's.
TEST_F(GaugeWindowTest, DestroyingTheControlDestroysItsWindow) {
  TbsSkinGauge model;
  // Its bytes stay as the control left them, so work run for it afterwards meets those rather
  // than whatever happens to be there.
  std::optional<GaugeWindow> view;
  view.emplace();
  ASSERT_TRUE(view->Create(parent_, 10, 10, 100, 20, model));
  const HWND hwnd = view->Hwnd();
  ASSERT_NE(model.Observer(), nullptr);
  model.SetValue(50);
  view.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(model.Observer(), nullptr);
  platform::ProcessMessages();
  model.SetValue(60);
  platform::ProcessMessages();
}

}  // namespace
}  // namespace controls
