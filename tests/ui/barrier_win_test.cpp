// The exception barrier in the window procedure, with real windows: a handler that throws on a
// message leaves its window alive and answered, and a click whose action throws leaves the main
// window up with the failure text (or closes it, when a close was asked for meanwhile).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "controls/window_win.h"
#include "platform/message_pump.h"
#include "platform/wide_win.h"
#include "ui/UMain.h"
#include "ui/UMain_form.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// A window whose handler throws on one message.
struct Thrower {
  UINT throw_on = 0;
  int thrown = 0;
  controls::ControlWindow window_;

  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == throw_on) {
      ++thrown;
      throw std::bad_alloc();
    }
    return DefWindowProcW(window_.Hwnd(), msg, wp, lp);
  }
};

// Pumps until done() or the limit; true when done.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::ProcessMessages();
    Sleep(5);
  }
  return true;
}

TEST(ExceptionBarrier, AHandlerThatThrowsLeavesItsWindowAnswered) {
  static const ATOM registered = controls::RegisterControlClass(L"SdThrower", 0, controls::ForwardToMember<Thrower>);
  ASSERT_TRUE(registered);
  struct Case {
    const char* name;
    UINT message;
    void (*provoke)(HWND);
  } cases[] = {
      {"paint", WM_PAINT,
       [](HWND w) {
         InvalidateRect(w, nullptr, FALSE);
         UpdateWindow(w);
       }},
      {"timer", WM_TIMER, [](HWND w) { SetTimer(w, 1, 10, nullptr); }},
      {"click", WM_LBUTTONUP, [](HWND w) { SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)); }},
      {"notification", WM_APP, [](HWND w) { PostMessageW(w, WM_APP, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Thrower thrower;
    thrower.throw_on = c.message;
    HWND w = CreateWindowExW(WS_EX_NOACTIVATE, L"SdThrower", L"", WS_POPUP, 10, 10, 100, 60, nullptr, nullptr,
                             GetModuleHandleW(nullptr), &thrower);
    ASSERT_TRUE(w);
    // Shown without taking the activation: Wine takes seconds to destroy an active window.
    ShowWindow(w, SW_SHOWNOACTIVATE);
    platform::ProcessMessages();
    thrower.thrown = 0;

    c.provoke(w);

    EXPECT_TRUE(PumpUntil([&] { return thrower.thrown > 0; }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(IsWindow(w));
    // The default answer validated the failed paint: it does not come back in a loop.
    RECT pending;
    EXPECT_FALSE(GetUpdateRect(w, &pending, FALSE));
    KillTimer(w, 1);
    DestroyWindow(w);
  }
}

struct TextSearch {
  const std::wstring& text;
  HWND found = nullptr;
};

BOOL CALLBACK MatchText(HWND child, LPARAM lp) {
  auto& search = *reinterpret_cast<TextSearch*>(lp);
  wchar_t buffer[128] = L"";
  GetWindowTextW(child, buffer, 128);
  if (search.text == buffer) search.found = child;
  return search.found == nullptr;
}

HWND ChildWithText(HWND parent, const std::wstring& text) {
  TextSearch search{text};
  EnumChildWindows(parent, MatchText, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring CaptionOf(std::string_view component) {
  for (const ComponentDescription& item : kComponents)
    if (item.name == component) return platform::Widen(item.caption);
  return {};
}

void ClickOn(HWND button) {
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
}

// Through the window procedure: button "2." is clicked (its action would close the window on
// success), and the action's first service throws.
TEST(ExceptionBarrier, AClickWhoseActionThrowsShowsTheFailureText) {
  struct Case {
    const char* name;
    bool close_meanwhile;  // the user closes the window while the action runs
  } cases[] = {{"the window stays", false}, {"a close asked for meanwhile still happens", true}};
  const fs::path dir = fs::temp_directory_path() / ("sd-barrier-" + std::to_string(GetCurrentProcessId()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool armed = false;
    HWND main_window = nullptr;
    TFrmMain::Services services;
    services.ProgramPath = [&] {
      if (armed) {
        if (c.close_meanwhile) SendMessageW(main_window, WM_CLOSE, 0, 0);
        throw std::bad_alloc();
      }
      return (dir / "SetupDownload.exe").string();
    };
    services.ShellOpen = [](void*, const std::string&) { ADD_FAILURE() << "nothing may be started"; };
    services.ProcessMessages = platform::ProcessMessages;
    TFrmMain form(services);
    ASSERT_TRUE(form.CreateAndShow());
    main_window = static_cast<HWND>(form.Hwnd());
    HWND button = ChildWithText(main_window, CaptionOf("bsSkinSpeedButton1"));
    ASSERT_TRUE(button) << "button 2.";
    platform::ProcessMessages();

    armed = true;
    ClickOn(button);
    platform::ProcessMessages();

    EXPECT_EQ(form.bsSkinGauge1.ProgressText(), kFailedText);
    EXPECT_FALSE(form.ActionRunning());
    EXPECT_EQ(IsWindow(main_window) != FALSE, !c.close_meanwhile);
    if (!c.close_meanwhile) {
      EXPECT_TRUE(IsWindowVisible(main_window));
      form.Close();
    }
    EXPECT_FALSE(IsWindow(main_window));
  }
}

}  // namespace
}  // namespace ui
