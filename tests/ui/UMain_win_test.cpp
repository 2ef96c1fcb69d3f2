// The actions with the real Windows services: the program's own path and the shell's open of a
// real program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "platform/message_pump.h"
#include "platform/path.h"
#include "platform/program.h"
#include "tests/buttons/accessible_client_win.h"
#include "tests/support/files.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_server.h"
#include "ui/UMain.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using sdtest::ReadAll;
using sdtest::WaitForFile;

class WindowsServicesTest : public ::testing::Test {
 protected:
  sdtest::ScratchDirectory scratch_{"sd-win"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(WindowsServicesTest, TheProgramsDirectoryComesFromItsOwnPath) {
  const std::string path = platform::ProgramPath();
  const std::string directory = platform::DirectoryOf(path);
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '\\');
  EXPECT_EQ(directory + "ui_win_tests.exe", path);
}

TEST_F(WindowsServicesTest, TheShellStartsTheFetchedProgram) {
  const fs::path setup = dir_ / "Nomik30_Install.exe";
  fs::copy_file(SD_DEMO_SETUP_EXE, setup, fs::copy_options::overwrite_existing);

  platform::ShellOpen(nullptr, setup.string());

  EXPECT_TRUE(WaitForFile(setup.string() + ".started", std::chrono::milliseconds(20000)));
}

// Action 1 with the real shell: only the program's path points into the scratch directory, and
// the settings are those a stamped exe would carry.
TEST_F(WindowsServicesTest, AVerifiedDownloadIsStartedAndAMismatchIsNot) {
  const std::string setup = ReadAll(SD_DEMO_SETUP_EXE);
  const std::string digest = crypto::ToHex(crypto::Sha256Of(setup.data(), setup.size()));
  struct Case {
    const char* name;
    std::string nomik_sha256;
    bool starts;
  } cases[] = {{"match", digest, true}, {"mismatch", std::string(64, '0'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "Nomik30_Install.exe";
    const fs::path marker = target.string() + ".started";
    std::error_code ignored;
    fs::remove(marker, ignored);
    sdtest::ScriptedServer server(
        {sdtest::Reply().Send(sdtest::Response(200, {"Content-Length: " + std::to_string(setup.size())}, setup))});
    const SupportSettings settings{"127.0.0.1:" + std::to_string(server.Port()),
                                   {"3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", c.nomik_sha256, std::to_string(setup.size())},
                                   {"8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6", digest, std::to_string(setup.size())}};
    TFrmMain::Services services = TFrmMain::PlatformServices();
    services.ProgramPath = [this] { return (dir_ / "SetupDownload.exe").string(); };
    services.Settings = [settings] { return settings; };
    TFrmMain form(services);

    form.bsSkinSpeedButton2Click(nullptr);

    EXPECT_EQ(ReadAll(target), setup);
    EXPECT_EQ(form.bsSkinGauge1.ProgressText(), c.starts ? kCompletedText : kFailedText);
    EXPECT_EQ(WaitForFile(marker, std::chrono::milliseconds(c.starts ? 20000 : 2000)), c.starts);
    // The started program holds its file open for a while; let it go before the next case.
    if (c.starts) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// What an outsider with write access to the folder would try while the shell starts the file:
// replace its bytes, rename it away, delete it. The action holds the checked file open with read
// sharing only until the shell call returns, so each try fails; afterwards the file is free.
TEST_F(WindowsServicesTest, TheCheckedFileCannotBeChangedWhileTheShellStartsIt) {
  const std::string setup = "MZ the checked setup";
  sdtest::ScriptedServer server(
      {sdtest::Reply().Send(sdtest::Response(200, {"Content-Length: " + std::to_string(setup.size())}, setup))});
  const SupportSettings settings{
      "127.0.0.1:" + std::to_string(server.Port()),
      {"3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", crypto::ToHex(crypto::Sha256Of(setup.data(), setup.size())),
       std::to_string(setup.size())},
      {"8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6", std::string(64, '0'), "1"}};
  const std::wstring target = (dir_ / "Nomik30_Install.exe").wstring();
  const std::wstring elsewhere = (dir_ / "renamed.exe").wstring();
  struct Try {
    const char* what;
    DWORD error;
  };
  std::vector<Try> tries;
  TFrmMain::Services services = TFrmMain::PlatformServices();
  services.ProgramPath = [this] { return (dir_ / "SetupDownload.exe").string(); };
  services.Settings = [settings] { return settings; };
  services.ShellOpen = [&](void*, const std::string& path) {
    EXPECT_EQ(fs::path(path).wstring(), target);
    const HANDLE writer =
        CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    tries.push_back({"open for writing", writer == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS});
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    tries.push_back({"rename", MoveFileExW(target.c_str(), elsewhere.c_str(), 0) ? ERROR_SUCCESS : GetLastError()});
    tries.push_back({"delete", DeleteFileW(target.c_str()) ? ERROR_SUCCESS : GetLastError()});
  };
  TFrmMain form(services);

  form.bsSkinSpeedButton2Click(nullptr);

  EXPECT_EQ(form.bsSkinGauge1.ProgressText(), kCompletedText);
  ASSERT_EQ(tries.size(), 3u) << "the shell was not called";
  for (const Try& t : tries) EXPECT_EQ(t.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << t.what;
  EXPECT_EQ(ReadAll(target), setup);
  EXPECT_TRUE(DeleteFileW(target.c_str())) << "still held after the shell call: " << GetLastError();
}

// The shown window with no settings: each action fails at once and sends nothing, and counts
// itself when it asks for the program's path.
class FormKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.ProgramPath = [this] {
      ++actions;
      if (during_action) std::exchange(during_action, nullptr)();
      return std::string("C:\\sd-keys\\SetupDownload.exe");
    };
    services_.ProcessMessages = platform::ProcessMessages;
    form_ = std::make_unique<TFrmMain>(services_);
    ASSERT_TRUE(form_->CreateAndShow());
    window = static_cast<HWND>(form_->Hwnd());
  }
  void TearDown() override {
    if (form_) form_->Close();
  }

  // The button whose caption starts with prefix, found as any other program would find it.
  HWND ButtonCaptioned(std::wstring_view prefix) const {
    std::pair<std::wstring_view, HWND> search{prefix, nullptr};
    EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&search));
    return search.second;
  }
  HWND Button2() const { return ButtonCaptioned(L"2."); }
  // The window in front with the keyboard's focus, and button 2 with the point at its centre.
  void TakeKeysAndFindButton2(HWND& button2, POINT& centre) const {
    SetForegroundWindow(window);
    SetFocus(window);
    button2 = Button2();
    ASSERT_TRUE(button2);
    RECT r;
    GetWindowRect(button2, &r);
    centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static BOOL CALLBACK FindButton(HWND child, LPARAM out) {
    auto& [prefix, found] = *reinterpret_cast<std::pair<std::wstring_view, HWND>*>(out);
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    if (std::wstring_view(text).starts_with(prefix)) found = child;
    return TRUE;
  }

  TFrmMain::Services services_;
  std::unique_ptr<TFrmMain> form_;
  HWND window = nullptr;
  int actions = 0;
  std::function<void()> during_action;  // runs once, inside the next action
};

void SendKey(WORD key, DWORD time) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = key;
  in[0].ki.time = in[1].ki.time = time;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

void SendMouseButton(DWORD flag, DWORD time) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  in.mi.time = time;
  SendInput(1, &in, sizeof(INPUT));
}

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    platform::ProcessMessages();
    Sleep(10);
  }
}

// Input waits in the thread's queue, not yet taken: what an action that does not pump leaves.
bool InputQueued(UINT kinds) {
  const DWORD start = GetTickCount();
  while (!(HIWORD(GetQueueStatus(kinds)) & kinds)) {
    if (GetTickCount() - start > 2000) return false;
    Sleep(5);
  }
  return true;
}

// What a screen reader hears of each button of the window as the program makes it, beyond its
// caption: the key that presses it, a description that names the key, and its default action.
TEST_F(FormKeys, AScreenReaderHearsEachButtonsKeyAndAction) {
  struct ComOfThisThread {
    ComOfThisThread() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComOfThisThread() { CoUninitialize(); }
  } com;
  const struct {
    std::wstring caption, key, description;
  } buttons[] = {{L"1. Nomik3.0 (GIS엔진)설치", L"1", L"단축키 1"},
                 {L"2. Orvane/Professional  설치", L"2", L"단축키 2"}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(testing::Message() << "button " << b.key);
    HWND button = ButtonCaptioned(b.caption);
    ASSERT_TRUE(button);
    const sdtest::ClientObject acc(button);
    ASSERT_TRUE(acc.Ok());
    EXPECT_EQ(acc.Text(&IAccessible::get_accName), std::make_pair(b.caption, S_OK));
    EXPECT_EQ(acc.Text(&IAccessible::get_accKeyboardShortcut), std::make_pair(b.key, S_OK));
    EXPECT_EQ(acc.Text(&IAccessible::get_accDescription), std::make_pair(b.description, S_OK));
    EXPECT_EQ(acc.Text(&IAccessible::get_accDefaultAction), std::make_pair(std::wstring(L"누르기"), S_OK));
  }
}

// Keys 1 and 2 press their buttons once a stroke: the keyboard's repeat while one is held (bit
// 30 of the key's flags, the key already down) presses nothing.
TEST_F(FormKeys, AKeyPressesItsButtonOncePerStroke) {
  constexpr LPARAM kHeld = LPARAM{1} << 30;
  struct Stroke {
    const char* name;
    WPARAM key;
    LPARAM flags;
    int actions;
  } strokes[] = {{"1", '1', 1, 1},
                 {"1 held", '1', kHeld | 1, 0},
                 {"keypad 2", VK_NUMPAD2, 1, 1},
                 {"keypad 2 held", VK_NUMPAD2, kHeld | 1, 0}};
  for (const Stroke& stroke : strokes) {
    actions = 0;
    // Queued, as a key arrives: a press counts from its message time.
    PostMessageW(window, WM_KEYDOWN, stroke.key, stroke.flags);
    platform::ProcessMessages();
    EXPECT_EQ(actions, stroke.actions) << stroke.name;
  }
  EXPECT_EQ(form_->bsSkinGauge1.ProgressText(), kFailedText);
}

// A key taken from the queue after an action counts from when it was given: one given before
// the action ended starts nothing, one given afterwards runs as always. Real keyboard input,
// whose time SendInput lets the test set.
TEST_F(FormKeys, AKeyGivenBeforeTheLastActionEndedStartsNothing) {
  SetForegroundWindow(window);
  SetFocus(window);
  auto stroke = [](WORD key, DWORD time) {
    SendKey(key, time);
    PumpFor(300);
  };
  PostMessageW(window, WM_KEYDOWN, '1', 1);
  platform::ProcessMessages();
  ASSERT_EQ(actions, 1);
  const DWORD ended = GetTickCount();
  stroke('2', ended - 2000);
  EXPECT_EQ(actions, 1) << "given 2 s before the action ended";
  stroke('2', 0);
  // Real input comes when it comes on a loaded machine: wait for it.
  for (const DWORD start = GetTickCount(); actions < 2 && GetTickCount() - start < 5000;) {
    platform::ProcessMessages();
    Sleep(10);
  }
  EXPECT_EQ(actions, 2) << "given now, with the system's time";
}

// The tick count the form's action gate reads (platform::TickCount: GetTickCount64 through the
// exe's import), held at one tick while this lives, so that a test knows the tick an action ends
// at and can give input stamped with that very tick. Message times and the thread's own readings
// (GetTickCount) go on as the system has them.
class PinnedTickCount {
 public:
  PinnedTickCount() : tick_(GetTickCount64()) { pinned_ = tick_; }
  PinnedTickCount(const PinnedTickCount&) = delete;
  PinnedTickCount& operator=(const PinnedTickCount&) = delete;
  DWORD MessageTime() const { return static_cast<DWORD>(tick_); }

 private:
  static ULONGLONG WINAPI Pinned() { return pinned_; }
  static inline ULONGLONG pinned_ = 0;
  const ULONGLONG tick_;  // read before hook_ is in place
  const sdtest::ImportHook hook_{"kernel32.dll", "GetTickCount64", reinterpret_cast<void*>(&Pinned)};
};

// Input stamped with the tick at which the last action ended: given just before the end, it was
// waiting in the queue then, and starts nothing; given just after, with nothing waiting at the
// end, it runs as always. Keys and mouse buttons alike.
TEST_F(FormKeys, APressGivenInTheTickTheActionEndedCountsOnlyWhenNothingWaitedThen) {
  HWND button2 = nullptr;
  POINT over2{};
  ASSERT_NO_FATAL_FAILURE(TakeKeysAndFindButton2(button2, over2));
  const auto key = [](DWORD time) {
    SendKey('2', time);
    return QS_KEY;
  };
  const auto click = [over2](DWORD time) {
    SetCursorPos(over2.x, over2.y);
    SendMouseButton(MOUSEEVENTF_LEFTDOWN, time);
    SendMouseButton(MOUSEEVENTF_LEFTUP, time);
    return QS_MOUSEBUTTON;
  };
  const struct {
    const char* what;
    std::function<UINT(DWORD time)> give;  // returns the kind of input it queues
    bool before_the_end;
    bool starts;
  } presses[] = {
      {"key 2 given before the end", key, true, false},
      {"a click on button 2 given before the end", click, true, false},
      {"key 2 given after the end", key, false, true},
      {"a click on button 2 given after the end", click, false, true},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.what);
    const int before = actions;
    const PinnedTickCount end;
    if (press.before_the_end) {
      during_action = [&] { EXPECT_TRUE(InputQueued(press.give(end.MessageTime()))); };
    }
    PostMessageW(window, WM_KEYDOWN, '1', 1);
    MSG key1;
    ASSERT_TRUE(PeekMessageW(&key1, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    DispatchMessageW(&key1);
    ASSERT_EQ(actions, before + 1) << "action 1 did not run";
    if (!press.before_the_end) press.give(end.MessageTime());
    PumpFor(300);
    SetCursorPos(0, 0);
    EXPECT_EQ(actions, before + 1 + (press.starts ? 1 : 0));
  }
}

// What another program could try while action 1 waits without pumping: input or a press message
// that claims a time after the action's end. The window takes it a moment after the end, as a
// thread with other work then does; none of it may start action 2, and a key given afterwards
// still does.
TEST_F(FormKeys, APressClaimingALaterTimeStartsNothingAfterTheAction) {
  HWND button2 = nullptr;
  POINT over2{};
  ASSERT_NO_FATAL_FAILURE(TakeKeysAndFindButton2(button2, over2));
  DWORD stamp = 0;
  const struct {
    const char* what;
    std::function<void()> during, after;
  } forgeries[] = {
      {"key 2 through SendInput stamped 20 s ahead",
       [] {
         SendKey('2', GetTickCount() + 20000);
         EXPECT_TRUE(InputQueued(QS_KEY));
       },
       [] {}},
      {"the button's press message with a time 20 s ahead in its parameter",
       // WM_USER + 1: the message the button posts itself for an assistive technology's press.
       [button2] { PostMessageW(button2, WM_USER + 1, GetTickCount() + 20000, 0); }, [] {}},
      {"a click whose button went down stamped ahead, released once that time has passed",
       [&] {
         SetCursorPos(over2.x, over2.y);
         stamp = GetTickCount() + 300;
         SendMouseButton(MOUSEEVENTF_LEFTDOWN, stamp);
         EXPECT_TRUE(InputQueued(QS_MOUSEBUTTON));
       },
       [&] {
         while (static_cast<LONG>(GetTickCount() - stamp) < 100) PumpFor(20);
         SendMouseButton(MOUSEEVENTF_LEFTUP, 0);
         PumpFor(300);
         SetCursorPos(0, 0);
       }},
  };
  for (const auto& forgery : forgeries) {
    SCOPED_TRACE(forgery.what);
    const int before = actions;
    during_action = forgery.during;
    // Key 1 taken alone, so that nothing else is taken before the pause after the action.
    PostMessageW(window, WM_KEYDOWN, '1', 1);
    MSG key;
    ASSERT_TRUE(PeekMessageW(&key, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    DispatchMessageW(&key);
    ASSERT_EQ(actions, before + 1) << "action 1 did not run";
    Sleep(50);
    PumpFor(300);
    forgery.after();
    EXPECT_EQ(actions, before + 1) << "the forged press started action 2";
    const int after_forgery = actions;
    SendKey('2', 0);
    PumpFor(300);
    EXPECT_EQ(actions, after_forgery + 1) << "key 2 given after the action";
  }
}

}  // namespace
}  // namespace ui
