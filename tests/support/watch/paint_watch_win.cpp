// Linked into every Win32 GoogleTest executable. A window whose WM_PAINT leaves it invalid is
// handed WM_PAINT again at once, for ever: every pump of the thread spins (the program's own
// ProcessMessages among them), and the test would end only by its CTest timeout, saying nothing.
// A hook on the test thread's queue fails the running test instead, as soon as one window has
// been handed WM_PAINT many times in a row with no other message between, names the window's
// class, and validates the window so that the test goes on to its end.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Far more than any paint that validates gets in a row: WM_PAINT comes only when nothing else
// waits, and once the window is valid it comes no more.
constexpr int kPaintsInARow = 10000;

HWND painted = nullptr;
int inARow = 0;

LRESULT CALLBACK WatchPaints(int code, WPARAM removed, LPARAM lp) {
  if (code == HC_ACTION && removed == PM_REMOVE) {
    const MSG& msg = *reinterpret_cast<const MSG*>(lp);
    if (msg.message != WM_PAINT || msg.hwnd != painted) {
      painted = msg.message == WM_PAINT ? msg.hwnd : nullptr;
      inARow = 0;
    }
    if (painted && ++inARow == kPaintsInARow) {
      wchar_t name[64] = {};
      GetClassNameW(painted, name, 64);
      char utf8[192] = {};
      WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
      ADD_FAILURE() << "a window of class " << utf8 << " got WM_PAINT " << kPaintsInARow
                    << " times in a row: its paint leaves it invalid, so every pump spins";
      ValidateRect(painted, nullptr);
      inARow = 0;
    }
  }
  return CallNextHookEx(nullptr, code, removed, lp);
}

class PaintWatch : public testing::Environment {
 public:
  void SetUp() override { hook_ = SetWindowsHookExW(WH_GETMESSAGE, WatchPaints, nullptr, GetCurrentThreadId()); }
  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
  }

 private:
  HHOOK hook_ = nullptr;
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new PaintWatch);

}  // namespace
