// A target name that is a link to another file: the download must not write through it. Each row
// plants the link, runs DownloadFile and checks that it failed before any request, that the file
// behind the link kept its bytes and that the link is still there. A plain file of that name is
// the control: it is replaced as before. Natively with symbolic and hard links; under Wine with a
// hard link made by CreateHardLinkW.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_server.h"
#include "ui/UMain.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using sdtest::ReadAll;
using sdtest::Reply;
using sdtest::ScriptedServer;

const std::string kBody = "MZ fetched setup";
const std::string kVictimBytes = "someone else's file, which must keep these bytes";

// A second name for victim.
void MakeHardLink(const fs::path& name, const fs::path& victim) {
#ifdef _WIN32
  // The Windows call itself, not the library's wrapper around it.
  ASSERT_TRUE(CreateHardLinkW(name.wstring().c_str(), victim.wstring().c_str(), nullptr))
      << "CreateHardLinkW failed, error " << GetLastError();
#else
  fs::create_hard_link(victim, name);
#endif
}

// The number of names the file has.
std::uintmax_t LinkCount(const fs::path& path) {
#ifdef _WIN32
  // The library's count comes from a stat that always says 1 here; ask the handle.
  const HANDLE h = CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok ? info.nNumberOfLinks : 0;
#else
  return fs::hard_link_count(path);
#endif
}

struct Row {
  const char* name;
  // Plants something under the target name; victim is a file outside the program's directory.
  std::function<void(const fs::path& target, const fs::path& victim)> plant;
  bool downloads;
  // What the target name must still be afterwards.
  std::function<bool(const fs::path& target)> still_planted;
};

const Row kRows[] = {
    {"plain older file",
     [](const fs::path& target, const fs::path&) { std::ofstream(target) << "older, longer setup"; }, true,
     [](const fs::path& target) { return ReadAll(target) == kBody; }},
    {"hard link", MakeHardLink, false, [](const fs::path& target) { return LinkCount(target) == 2; }},
#ifndef _WIN32
    {"symbolic link", [](const fs::path& target, const fs::path& victim) { fs::create_symlink(victim, target); }, false,
     [](const fs::path& target) { return fs::is_symlink(target); }},
    {"dangling symbolic link",
     [](const fs::path& target, const fs::path& victim) { fs::create_symlink(victim.string() + ".absent", target); },
     false, [](const fs::path& target) { return fs::is_symlink(target) && !fs::exists(target); }},
#endif
};

class LinkedTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "elsewhere");
  }

  sdtest::ScratchDirectory scratch_{"sd-links"};
  const fs::path root_ = scratch_.path();
};

TEST_F(LinkedTarget, IsNotWrittenThroughAndAPlainFileIsReplaced) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const fs::path target = root_ / "program" / "Nomik30_Install.exe";
    const fs::path victim = root_ / "elsewhere" / "victim.exe";
    std::ofstream(victim, std::ios::binary) << kVictimBytes;
    row.plant(target, victim);
    ScriptedServer server({Reply().Send(sdtest::Response(200, {"Content-Length: 16"}, kBody))});

    bool downloaded = false;
    {
      ui::TFrmMain::Services services;
      services.ProgramPath = [this] { return (root_ / "program" / "SetupDownload").string(); };
      services.ShellOpen = [](void*, const std::string&) { ADD_FAILURE() << "nothing may be opened"; };
      services.ProcessMessages = [] {};
      ui::TFrmMain form(services);
      form.IdHTTP.Timeout = std::chrono::milliseconds(2000);
      downloaded =
          form.DownloadFile(server.Url("/setup.exe"), target.string(), static_cast<std::uint32_t>(kBody.size()));
    }

    EXPECT_EQ(downloaded, row.downloads);
    EXPECT_EQ(server.ConnectionCount(), row.downloads ? 1 : 0) << "a refused name fails before the request";
    EXPECT_EQ(ReadAll(victim), kVictimBytes) << "the linked file was written";
    EXPECT_TRUE(row.still_planted(target));
    fs::remove(target);
    fs::remove(victim);
  }
}

}  // namespace
