// The actions with the real Windows services: the program's own path and the shell's open of a
// real program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "crypto/sha256.h"
#include "platform/message_pump.h"
#include "platform/path.h"
#include "platform/program.h"
#include "tests/support/files.h"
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

  TFrmMain::Services services_;
  std::unique_ptr<TFrmMain> form_;
  HWND window = nullptr;
  int actions = 0;
};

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
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = key;
    in[0].ki.time = in[1].ki.time = time;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 300) {
      platform::ProcessMessages();
      Sleep(10);
    }
  };
  PostMessageW(window, WM_KEYDOWN, '1', 1);
  platform::ProcessMessages();
  ASSERT_EQ(actions, 1);
  const DWORD ended = GetTickCount();
  stroke('2', ended - 2000);
  EXPECT_EQ(actions, 1) << "given 2 s before the action ended";
  stroke('2', 0);
  EXPECT_EQ(actions, 2) << "given now, with the system's time";
}

}  // namespace
}  // namespace ui
