// Disk faults under the installer actions: the program's directory read-only, the target name
// taken by a directory, the disk full. Each gives a false DownloadFile, the failure text, no
// shell start, and leaves the file closed. Natively the faults are real mounts (a small tmpfs),
// since root ignores permission bits; under Wine only the directory row runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "platform/file.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_server.h"
#include "ui/UMain.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using sdtest::Reply;
using sdtest::ScriptedServer;

constexpr const char* kToken = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40";
constexpr const char* kTarget = "Nomik30_Install.exe";

std::string Sha256Hex(const std::string& data) { return crypto::ToHex(crypto::Sha256Of(data.data(), data.size())); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What one run of the Nomik action did.
struct Outcome {
  bool downloaded = true;
  std::vector<std::string> statuses;
  std::vector<std::string> opened;
};

// DownloadFile once, then the button's whole action, both into dir, with the server and the
// expected digest stamped.
Outcome RunAction(const fs::path& dir, const ScriptedServer& server, const std::string& sha, std::uint32_t size) {
  Outcome outcome;
  ui::TFrmMain::Services services;
  services.ProgramPath = [dir] { return (dir / "SetupDownload").string(); };
  services.ShellOpen = [&outcome](void*, const std::string& path) { outcome.opened.push_back(path); };
  services.ProcessMessages = [] {};
  services.Settings = [&server, sha, size] {
    return ui::SupportSettings{"127.0.0.1:" + std::to_string(server.Port()), {kToken, sha, std::to_string(size)}, {}};
  };
  ui::TFrmMain form(services);
  form.IdHTTP.Timeout = std::chrono::milliseconds(2000);
  form.outlets.SetStatusText = [&outcome](const std::string& text) { outcome.statuses.push_back(text); };
  outcome.downloaded = form.DownloadFile(server.Url("/x"), (dir / kTarget).string(), size);
  form.bsSkinSpeedButton2Click(nullptr);
  return outcome;
}

void ExpectCleanFailure(const Outcome& outcome, const fs::path& target) {
  EXPECT_FALSE(outcome.downloaded);
  EXPECT_EQ(outcome.statuses, (std::vector<std::string>{ui::kDownloadingText, ui::kFailedText}));
  EXPECT_TRUE(outcome.opened.empty());
  // Exclusive creation succeeds only if nothing of ours still holds the file.
  if (fs::is_regular_file(target)) {
    EXPECT_NO_THROW(platform::TargetFile::CreateExclusive(target.string())) << "the file is still open";
    EXPECT_TRUE(fs::remove(target));
  }
}

class DiskFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    // Before the scratch directory goes: a mount over it would keep it.
    Unmount();
  }

#ifndef _WIN32
  // A tmpfs of `size` over dir_; false (with the reason) where mounting is not permitted.
  bool MountTmpfs(const std::string& size, std::string& why) {
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "); needs root with CAP_SYS_ADMIN";
      return false;
    }
    mounted_ = true;
    return true;
  }
  bool RemountReadOnly(std::string& why) {
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      why = std::string("cannot remount read-only: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
#endif
  void Unmount() {
#ifndef _WIN32
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
#endif
  }

  sdtest::ScratchDirectory scratch_{"sd-disk"};
  const fs::path dir_ = scratch_.path();
  bool mounted_ = false;
};

const std::string kBody = "MZ setup body";

TEST_F(DiskFaults, TargetNameIsADirectory) {
  ScriptedServer server({Reply().Send(sdtest::Response(200, {"Content-Length: 13"}, kBody)),
                         Reply().Send(sdtest::Response(200, {"Content-Length: 13"}, kBody))});
  fs::create_directory(dir_ / kTarget);
  std::ofstream(dir_ / kTarget / "inside") << "kept";

  const Outcome outcome = RunAction(dir_, server, Sha256Hex(kBody), static_cast<std::uint32_t>(kBody.size()));

  ExpectCleanFailure(outcome, dir_ / kTarget);
  EXPECT_EQ(server.ConnectionCount(), 0) << "no request without a file to write";
  EXPECT_TRUE(fs::is_directory(dir_ / kTarget));
  EXPECT_EQ(ReadAll(dir_ / kTarget / "inside"), "kept");
}

#ifndef _WIN32

TEST_F(DiskFaults, DirectoryIsReadOnly) {
  struct Case {
    const char* name;
    bool file_before;
  } cases[] = {{"no file yet", false}, {"an older file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    if (!MountTmpfs("1m", why)) GTEST_SKIP() << why;
    ScriptedServer server({Reply().Send(sdtest::Response(200, {"Content-Length: 13"}, kBody)),
                           Reply().Send(sdtest::Response(200, {"Content-Length: 13"}, kBody))});
    if (c.file_before) std::ofstream(dir_ / kTarget) << "old setup";
    if (!RemountReadOnly(why)) GTEST_SKIP() << why;
    ASSERT_NE(::access(dir_.c_str(), W_OK), 0) << "read-only even for root";

    const Outcome outcome = RunAction(dir_, server, Sha256Hex(kBody), static_cast<std::uint32_t>(kBody.size()));

    EXPECT_FALSE(outcome.downloaded);
    EXPECT_EQ(outcome.statuses, (std::vector<std::string>{ui::kDownloadingText, ui::kFailedText}));
    EXPECT_TRUE(outcome.opened.empty());
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(fs::exists(dir_ / kTarget), c.file_before);
    if (c.file_before) {
      EXPECT_EQ(ReadAll(dir_ / kTarget), "old setup");
    }
    Unmount();
  }
}

TEST_F(DiskFaults, DiskFull) {
  // 4 MiB into a 1 MiB tmpfs, with the right digest: only the disk can make it fail.
  std::string body(4 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  struct Case {
    const char* name;
    std::string head;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    if (!MountTmpfs("1m", why)) GTEST_SKIP() << why;
    ScriptedServer server({Reply().Send(c.head + body).Close(), Reply().Send(c.head + body).Close()});

    const Outcome outcome = RunAction(dir_, server, Sha256Hex(body), static_cast<std::uint32_t>(body.size()));

    ExpectCleanFailure(outcome, dir_ / kTarget);
    EXPECT_EQ(server.ConnectionCount(), 2);
    Unmount();
  }
}

#endif

}  // namespace
