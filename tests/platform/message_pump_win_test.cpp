#include "platform/message_pump.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace platform {
namespace {

int handled = 0;
int reposts = 0;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP) {
    ++handled;
    if (reposts > 0) {
      --reposts;
      PostMessageW(hwnd, WM_APP, 0, 0);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class PumpTest : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PumpTestSink";
    RegisterClassW(&wc);
    sink_ = CreateWindowExW(0, L"PumpTestSink", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(sink_, nullptr);
    handled = 0;
    reposts = 0;
  }
  void TearDown() override { DestroyWindow(sink_); }
  HWND sink_ = nullptr;
};

TEST_F(PumpTest, RunsUntilTheQueueIsEmpty) {
  for (int i = 0; i < 3; ++i) PostMessageW(sink_, WM_APP, 0, 0);
  reposts = 5;  // posted while the pass runs: still this pass
  ProcessMessages();
  EXPECT_EQ(handled, 8);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ProcessMessages();  // an empty queue
  EXPECT_EQ(handled, 8);
}

// Work due at the next pass: records its runs in its owner's log; may ask again or throw.
struct Owner {
  std::string& log;
  char name;
  bool again = false;
  bool throws = false;
  static void Run(void* self) {
    auto& o = *static_cast<Owner*>(self);
    o.log += o.name;
    if (o.again) {
      o.again = false;
      RunAtNextPass(&o, Run);
    }
    if (o.throws) {
      o.throws = false;
      throw std::runtime_error("work failed");
    }
  }
};

TEST_F(PumpTest, DueWorkRunsOnceAtTheNextPassBeforeTheMessages) {
  std::string log;
  Owner a{log, 'a'}, b{log, 'b'};
  struct Mark {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
      if (msg == WM_APP) *reinterpret_cast<std::string*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) += 'm';
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
  };
  SetWindowLongPtrW(sink_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));
  SetWindowLongPtrW(sink_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Mark::Proc));
  const auto pass = [&] {
    PostMessageW(sink_, WM_APP, 0, 0);
    ProcessMessages();
  };
  RunAtNextPass(&a, Owner::Run);
  RunAtNextPass(&a, Owner::Run);  // already due
  a.again = true;                 // due again for the pass after
  pass();
  EXPECT_EQ(log, "am");
  pass();
  EXPECT_EQ(log, "amam");
  pass();
  EXPECT_EQ(log, "amamm");
  // Withdrawn, it does not run.
  RunAtNextPass(&a, Owner::Run);
  WithdrawPassWork(&b);  // another owner's withdrawal leaves it due
  WithdrawPassWork(&a);
  pass();
  EXPECT_EQ(log, "amammm");
  // Another owner's work that is due runs first: none is lost.
  log.clear();
  RunAtNextPass(&a, Owner::Run);
  RunAtNextPass(&b, Owner::Run);
  EXPECT_EQ(log, "a");
  pass();
  EXPECT_EQ(log, "abm");
  // Work that throws: the exception reaches the pass's caller, and it is not due any more.
  log.clear();
  a.throws = true;
  RunAtNextPass(&a, Owner::Run);
  EXPECT_THROW(ProcessMessages(), std::runtime_error);
  pass();
  EXPECT_EQ(log, "am");
  // The event loop runs it before it waits.
  RunAtNextPass(&b, Owner::Run);
  PostQuitMessage(3);
  EXPECT_EQ(RunEventLoop(), 3);
  EXPECT_EQ(log, "amb");
  SetWindowLongPtrW(sink_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc));
}

TEST_F(PumpTest, AQuitIsKeptUntilRepostedAndPumpingGoesOn) {
  PostQuitMessage(7);
  PostMessageW(sink_, WM_APP, 0, 0);
  ProcessMessages();
  EXPECT_EQ(handled, 1);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // taken out of the queue

  PostMessageW(sink_, WM_APP, 0, 0);  // the window still works after the quit
  ProcessMessages();
  EXPECT_EQ(handled, 2);

  RepostQuit();  // the quit kept through both passes, with its code
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  RepostQuit();  // given back already: nothing posted
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

}  // namespace
}  // namespace platform
