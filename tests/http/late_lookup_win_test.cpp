// While WSAAsyncGetHostByName's answer is awaited, no other window of the thread gets an event:
// a message posted to one before the transfer is still queued after it, and a timer that fell due
// during it has not run. Needs the late resolver (tests/http/late_resolver.py), like
// late_lookup_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "memory_io.h"

namespace {

using namespace std::chrono_literals;

int events = 0;

LRESULT CALLBACK Counting(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP + 7 || message == WM_TIMER) ++events;
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(LateLookupWindows, NoOtherWindowEventRunsDuringTheLookup) {
  if (!std::getenv("SD_LATE_RESOLVER")) GTEST_SKIP() << "needs the late resolver (tests/http/late_resolver.py)";
  WNDCLASSW kind{};
  kind.lpfnWndProc = Counting;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.lpszClassName = L"SdLookupBystander";
  ASSERT_NE(RegisterClassW(&kind), 0);
  const HWND bystander =
      CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
  ASSERT_NE(bystander, nullptr);
  ASSERT_TRUE(PostMessageW(bystander, WM_APP + 7, 0, 0));
  ASSERT_NE(SetTimer(bystander, 1, 100, nullptr), 0u);

  http::TIdHTTP client;
  client.HeadTimeout = 1000ms;
  httptest::MemorySink sink;
  EXPECT_THROW(client.Get("http://silent.sd.test/setup.exe", sink), http::HttpError);
  EXPECT_EQ(events, 0) << "an event ran inside the lookup";

  MSG msg;
  while (PeekMessageW(&msg, bystander, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(events, 2) << "the posted message and the timer, once the transfer is over";
  KillTimer(bystander, 1);
  DestroyWindow(bystander);
}

}  // namespace
