// The installer actions end to end below the window: real sockets to a scripted server on
// 127.0.0.1, real files in a scratch directory standing in for the program's own.
#include "ui/UMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "crypto/sha256.h"
#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_server.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using sdtest::ReadAll;

std::string Sha256Hex(const std::string& data) { return crypto::ToHex(crypto::Sha256Of(data.data(), data.size())); }

std::string OkWithLength(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Shell {
  void* owner;
  std::string path;
};

const std::string kNomikBody(100000, 'N');
const std::string kOrvaneBody = "MZ orvane setup";

// One scratch program directory, the settings the exe carries, a scripted server and the
// outlets observed.
class InstallerActionTest : public ::testing::Test {
 protected:
  void Stamp(const std::string& host, const std::string& nomik_sha, const std::string& orvane_sha,
             const std::string& nomik_token = "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40",
             const std::string& nomik_size = std::to_string(kNomikBody.size()),
             const std::string& orvane_size = std::to_string(kOrvaneBody.size())) {
    settings_ = {
        host, {nomik_token, nomik_sha, nomik_size}, {"8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6", orvane_sha, orvane_size}};
  }

  std::unique_ptr<TFrmMain> MakeForm() {
    TFrmMain::Services services;
    services.ProgramPath = [this] { return (dir_ / "SetupDownload").string(); };
    services.ShellOpen = [this](void* owner, const std::string& path) { opened_.push_back({owner, path}); };
    services.ProcessMessages = [this] {
      ++pumps_;
      if (during_pump_) during_pump_();
    };
    services.Settings = [this] { return settings_; };
    auto form = std::make_unique<TFrmMain>(services);
    form->outlets.SetStatusText = [this, f = form.get()](const std::string& text) {
      statuses_.push_back(text);
      f->bsSkinGauge1.SetProgressText(text);
    };
    form->outlets.CloseMainWindow = [this] { ++closes_; };
    form->IdHTTP.Timeout = std::chrono::milliseconds(2000);
    CountBegins(*form);
    return form;
  }

  // Counts the form's begin notifications, for a server's thread to wait on.
  void CountBegins(TFrmMain& form) {
    auto begin = form.IdHTTP.OnWorkBegin;
    form.IdHTTP.OnWorkBegin = [this, begin](void* sender, http::TWorkMode mode, std::int32_t total) {
      begin(sender, mode, total);
      ++begins_;
    };
  }
  // For Reply::Await: the bytes after it come once the client has begun that many bodies or
  // chunks, so in a receive of their own, however late a loaded machine lets it read.
  std::function<bool()> Begun(int begins) {
    return [this, begins] { return begins_ >= begins; };
  }

  // Action 2 showed the failure text, started nothing, kept the window and left this file.
  void ExpectAction2FailedLeaving(const std::string& file_after) {
    EXPECT_EQ(statuses_, (std::vector<std::string>{kDownloadingText, kFailedText}));
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(closes_, 0);
    EXPECT_EQ(ReadAll(dir_ / "OrvanePro_Install.exe"), file_after);
  }

  std::string Host(const sdtest::ScriptedServer& server) const { return "127.0.0.1:" + std::to_string(server.Port()); }

  sdtest::ScratchDirectory scratch_{"sd-actions"};
  const fs::path dir_ = scratch_.path();
  SupportSettings settings_;  // as an unstamped exe has them until Stamp
  std::vector<std::string> statuses_;
  std::vector<Shell> opened_;
  int closes_ = 0;
  int pumps_ = 0;
  std::function<void()> during_pump_;
  std::atomic<int> begins_{0};
};

// Before any click: the idle text followed by 0% over an empty bar.
TEST_F(InstallerActionTest, TheGaugeStartsWithTheIdleText) {
  const auto form = MakeForm();
  EXPECT_EQ(form->bsSkinGauge1.ProgressText(), "1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...");
  EXPECT_EQ(form->bsSkinGauge1.DisplayText(), "1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...0%");
  EXPECT_EQ(form->bsSkinGauge1.FillWidth(655), 0);
}

TEST_F(InstallerActionTest, ActionOneFetchesChecksOpensAndKeepsTheWindow) {
  sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kNomikBody))});
  Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
  auto form = MakeForm();

  form->bsSkinSpeedButton2Click(nullptr);

  const std::string target = (dir_ / "Nomik30_Install.exe").string();
  EXPECT_EQ(form->DownloadUrl, "http://" + Host(server) +
                                   "/index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130"
                                   "&f=3f9a1c7e5b2d4f608a1e9c3b7d5f2a40");
  EXPECT_EQ(form->TargetPath, target);
  EXPECT_EQ(ReadAll(target), kNomikBody);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, target);
  EXPECT_EQ(statuses_, (std::vector<std::string>{kDownloadingText, kCompletedText}));
  EXPECT_EQ(form->bsSkinGauge1.DisplayText(), std::string(kCompletedText) + "0%");
  EXPECT_EQ(closes_, 0);
  EXPECT_GT(pumps_, 0);
}

TEST_F(InstallerActionTest, ActionTwoClosesTheWindowAfterTheShell) {
  sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kOrvaneBody))});
  Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
  auto form = MakeForm();
  bool opened_before_close = false;
  form->outlets.CloseMainWindow = [&] {
    opened_before_close = opened_.size() == 1;
    ++closes_;
  };

  form->bsSkinSpeedButton1Click(nullptr);

  EXPECT_EQ(ReadAll(dir_ / "OrvanePro_Install.exe"), kOrvaneBody);
  // The window's client sends the request its description gives, line for line.
  EXPECT_EQ(server.Requests().at(0),
            "GET /index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131"
            "&f=8c2e6a4f1d3b5e7092c4a6e8f0b2d4c6 HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Content-Type: text/html\r\n"
            "\r\n");
  EXPECT_EQ(closes_, 1);
  EXPECT_TRUE(opened_before_close);
  EXPECT_EQ(statuses_.back(), kCompletedText);
}

// Every way an action can fail: the window stays, nothing is started, the file stays as it was left.
TEST_F(InstallerActionTest, FailuresShowTheFailureTextAndStartNothing) {
  struct Case {
    const char* name;
    std::string answer;
    bool digest_matches;
    std::string file_after;
  } cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", true, "not found"},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n", true, ""},
      {"wrong digest", OkWithLength("tampered"), false, "tampered"},
      {"empty answer", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, ""},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nMZ", true, std::string("MZ\0\0\0\0", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses_.clear();
    opened_.clear();
    closes_ = 0;
    sdtest::ScriptedServer server({sdtest::Reply().Send(c.answer).Close()});
    Stamp(Host(server), Sha256Hex(kNomikBody), c.digest_matches ? Sha256Hex(c.file_after) : Sha256Hex(kOrvaneBody));
    auto form = MakeForm();

    form->bsSkinSpeedButton1Click(nullptr);

    ExpectAction2FailedLeaving(c.file_after);
    EXPECT_EQ(form->bsSkinGauge1.DisplayText(), std::string(kFailedText) + "0%");
  }
}

// A server that sends more than the stamped size, however it frames it: the action fails at the
// size, the file holds no byte past it, nothing is started and the window stays. An error page
// within the size still lands in the file.
TEST_F(InstallerActionTest, NoBodyGrowsPastTheStampedSize) {
  const std::string page = "<html>not found</html>";
  const std::size_t size = kOrvaneBody.size();
  const std::string longer = kOrvaneBody + std::string(100000, 'x');
  struct Case {
    const char* name;
    std::string answer;
    std::size_t size;
    std::string file_after;
  } cases[] = {
      {"a length above the size", OkWithLength(longer), size, ""},
      {"a chunk above the size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + sdtest::Chunked(longer, {10}), size,
       longer.substr(0, 10)},
      {"until close, past the size", "HTTP/1.1 200 OK\r\n\r\n" + longer, size, longer.substr(0, size)},
      {"404 within the size", "HTTP/1.1 404 Not Found\r\nContent-Length: 22\r\n\r\n" + page, page.size(), page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses_.clear();
    sdtest::ScriptedServer server({sdtest::Reply().Send(c.answer).Close()});
    Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody), "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40",
          std::to_string(kNomikBody.size()), std::to_string(c.size));
    auto form = MakeForm();

    form->bsSkinSpeedButton1Click(nullptr);

    ExpectAction2FailedLeaving(c.file_after);
  }
}

// The mark of the web through the platform's seam: written when the target file is created, only
// where the volume says it has named streams, as the stream "<file>:Zone.Identifier" naming the
// address; a volume without streams gets no write, and a failing write changes nothing.
TEST_F(InstallerActionTest, TheTargetFileIsMarkedFromTheInternetWhereStreamsExist) {
  const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
  const std::string target = (dir_ / "Nomik30_Install.exe").string();
  struct Case {
    const char* name;
    bool named_streams;
    bool write_fails;
    int writes;
  } cases[] = {
      {"a volume with named streams", true, false, 1},
      {"a volume without (FAT, Wine)", false, false, 0},
      {"a write that fails", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdtest::ScriptedServer server({sdtest::Reply().Send(answer).Close()});
    std::vector<std::pair<std::string, std::string>> writes;
    bool file_open_when_marked = false;
    TFrmMain::Services services;
    services.ProgramPath = [this] { return (dir_ / "SetupDownload").string(); };
    services.ShellOpen = [](void*, const std::string&) {};
    services.ProcessMessages = [] {};
    services.ZoneMark.VolumeHasNamedStreams = [&](const platform::TargetFile& file) {
      file_open_when_marked = static_cast<bool>(file.handle());
      return c.named_streams;
    };
    services.ZoneMark.WriteStream = [&](const std::string& stream, const std::string& text) {
      writes.emplace_back(stream, text);
      if (c.write_fails) throw platform::FileError("the disk is full");
    };
    TFrmMain marked(services);
    const std::string url = "http://" + Host(server) + "/index.php?f=1";

    EXPECT_FALSE(marked.DownloadFile(url, target, 100));

    EXPECT_TRUE(file_open_when_marked);
    ASSERT_EQ(static_cast<int>(writes.size()), c.writes);
    if (c.writes) {
      EXPECT_EQ(writes[0].first, target + ":Zone.Identifier");
      EXPECT_EQ(writes[0].second, "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=" + url + "\r\n");
    }
    EXPECT_EQ(ReadAll(target), "not found") << "the error page lands all the same";
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(InstallerActionTest, MalformedSettingsNeverReachTheNetwork) {
  const std::string size = std::to_string(kNomikBody.size());
  struct Case {
    const char* name;
    std::string host, token, sha, size;
  } cases[] = {
      {"host", "bad host", "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", Sha256Hex(kNomikBody), size},
      {"octal address", "0177.0.0.1", "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", Sha256Hex(kNomikBody), size},
      {"token", "", "3F9A", Sha256Hex(kNomikBody), size},
      {"digest", "", "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", "1234", size},
      {"no size", "", "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", Sha256Hex(kNomikBody), ""},
      {"size with a leading zero", "", "3f9a1c7e5b2d4f608a1e9c3b7d5f2a40", Sha256Hex(kNomikBody), "0" + size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses_.clear();
    sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kNomikBody))});
    Stamp(c.host.empty() ? Host(server) : c.host, c.sha, Sha256Hex(kOrvaneBody), c.token, c.size);
    auto form = MakeForm();

    form->bsSkinSpeedButton2Click(nullptr);

    EXPECT_EQ(statuses_.back(), kFailedText);
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "Nomik30_Install.exe"));
    EXPECT_TRUE(opened_.empty());
  }
}

// An unstamped exe with a settings file planted beside it that names a live server: the file is
// not read, both buttons fail and the server never sees a connection.
TEST_F(InstallerActionTest, AnUnstampedExeSendsNothingWhateverLiesBesideIt) {
  sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kNomikBody))});
  std::ofstream(dir_ / "SetupDownload.ini")
      << "[Server]\nHost=" << Host(server)
      << "\n[Nomik30]\nToken=3f9a1c7e5b2d4f608a1e9c3b7d5f2a40\nSHA256=" << Sha256Hex(kNomikBody) << "\n";
  auto form = MakeForm();

  form->bsSkinSpeedButton2Click(nullptr);
  form->bsSkinSpeedButton1Click(nullptr);

  EXPECT_EQ(statuses_, (std::vector<std::string>{kDownloadingText, kFailedText, kDownloadingText, kFailedText}));
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "Nomik30_Install.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "OrvanePro_Install.exe"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(closes_, 0);
}

TEST_F(InstallerActionTest, AnExistingLargerFileIsReplacedByExactlyTheBody) {
  std::ofstream(dir_ / "OrvanePro_Install.exe") << std::string(500000, 'x');
  sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kOrvaneBody))});
  Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
  auto form = MakeForm();

  form->bsSkinSpeedButton1Click(nullptr);

  EXPECT_EQ(ReadAll(dir_ / "OrvanePro_Install.exe"), kOrvaneBody);
  EXPECT_EQ(statuses_.back(), kCompletedText);
}

TEST_F(InstallerActionTest, AFileHeldByAnotherWriterFailsBeforeAnyRequest) {
  sdtest::ScriptedServer server({sdtest::Reply().Send(OkWithLength(kNomikBody))});
  Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
  auto form = MakeForm();
  platform::TargetFile holder = platform::TargetFile::CreateExclusive((dir_ / "Nomik30_Install.exe").string());

  EXPECT_FALSE(form->DownloadFile("http://" + Host(server) + "/x", (dir_ / "Nomik30_Install.exe").string(),
                                  static_cast<std::uint32_t>(kNomikBody.size())));
  form->bsSkinSpeedButton2Click(nullptr);

  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(statuses_.back(), kFailedText);
}

TEST_F(InstallerActionTest, ClicksDuringATransferAreIgnored) {
  sdtest::ScriptedServer server(
      {sdtest::Reply().SendPaced(OkWithLength(kNomikBody), 10000, std::chrono::milliseconds(5))});
  Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
  auto form = MakeForm();
  int nested = 0;
  during_pump_ = [&] {
    ++nested;
    form->bsSkinSpeedButton1Click(nullptr);
    form->bsSkinSpeedButton2Click(nullptr);
  };

  form->bsSkinSpeedButton2Click(nullptr);

  EXPECT_GT(nested, 0);
  EXPECT_EQ(server.ConnectionCount(), 1);
  EXPECT_EQ(statuses_, (std::vector<std::string>{kDownloadingText, kCompletedText}));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, (dir_ / "Nomik30_Install.exe").string());
  EXPECT_FALSE(fs::exists(dir_ / "OrvanePro_Install.exe"));
  EXPECT_EQ(closes_, 0);
}

// An action whose service throws ends as a failed one: the failure text, nothing started, the
// window neither closed nor left marked busy, so the next click runs through. Action 2 is used
// because it would close the window on success.
TEST_F(InstallerActionTest, AnActionThatThrowsEndsWithTheFailureText) {
  struct Case {
    const char* name;
    const char* service;  // the one that throws while the case is armed
    std::vector<std::string> statuses;
  } cases[] = {
      {"program path, out of memory", "ProgramPath", {kFailedText}},
      {"shell, failing", "ShellOpen", {kDownloadingText, kFailedText}},
      {"pump of a progress notification, out of memory", "ProcessMessages", {kDownloadingText, kFailedText}},
  };
  // The body in a receive of its own, so it gets a progress notification.
  const sdtest::Reply reply =
      sdtest::Reply()
          .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kOrvaneBody.size()) + "\r\n\r\n")
          .Await(Begun(1))
          .Send(kOrvaneBody);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses_.clear();
    opened_.clear();
    closes_ = 0;
    sdtest::ScriptedServer server({reply, reply});
    Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
    bool armed = false;
    auto throw_if_armed = [&](std::string_view service) {
      if (!armed || service != c.service) return;
      if (service == "ShellOpen") throw std::runtime_error("the shell failed");
      throw std::bad_alloc();
    };
    TFrmMain::Services services;
    services.ProgramPath = [&] {
      throw_if_armed("ProgramPath");
      return (dir_ / "SetupDownload").string();
    };
    services.ShellOpen = [&](void* owner, const std::string& path) {
      throw_if_armed("ShellOpen");
      opened_.push_back({owner, path});
    };
    services.ProcessMessages = [&] { throw_if_armed("ProcessMessages"); };
    services.Settings = [this] { return settings_; };
    TFrmMain form(services);
    form.outlets.SetStatusText = [this](const std::string& text) { statuses_.push_back(text); };
    form.outlets.CloseMainWindow = [this] { ++closes_; };
    form.IdHTTP.Timeout = std::chrono::milliseconds(2000);
    begins_ = 0;
    CountBegins(form);

    armed = true;
    EXPECT_NO_THROW(form.bsSkinSpeedButton1Click(nullptr));

    EXPECT_EQ(statuses_, c.statuses);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(closes_, 0);
    EXPECT_FALSE(form.ActionRunning());

    armed = false;
    statuses_.clear();
    form.bsSkinSpeedButton1Click(nullptr);

    EXPECT_EQ(statuses_, (std::vector<std::string>{kDownloadingText, kCompletedText}));
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(closes_, 1);
  }
}

// Sees every maximum the gauge is given: each one repaints at once.
struct MaximumRecorder final : controls::GaugeObserver {
  explicit MaximumRecorder(controls::TbsSkinGauge& g) : gauge(g) { gauge.SetObserver(this); }
  ~MaximumRecorder() { gauge.SetObserver(nullptr); }
  void RepaintAtNextPass() override {}
  void RepaintNow() override {
    if (last != gauge.MaxValue()) maxima.push_back(gauge.MaxValue());
    last = gauge.MaxValue();
  }
  void ProgressTextChanged() override {}
  controls::TbsSkinGauge& gauge;
  std::int32_t last = 100;
  std::vector<std::int32_t> maxima;
};

// The gauge follows the notifications: the announced length, no length, and chunk by chunk.
// The three transfer handlers called as the client calls them: begin sets the maximum,
// progress shows a count strictly below it and runs the window's events, end returns to 0.
TEST_F(InstallerActionTest, TheHandlersDriveTheGaugeAndThePump) {
  auto form = MakeForm();
  controls::TbsSkinGauge& g = form->bsSkinGauge1;
  const auto begin = [&](std::int32_t total) { form->IdHTTPWorkBegin(nullptr, http::TWorkMode::wmRead, total); };
  const auto work = [&](std::int32_t count) { form->IdHTTPWork(nullptr, http::TWorkMode::wmRead, count); };
  const auto end = [&] { form->IdHTTPWorkEnd(nullptr, http::TWorkMode::wmRead); };
  g.SetProgressText("t");

  begin(1000);
  work(370);
  EXPECT_EQ(g.DisplayText(), "t37%");
  work(1000);  // a count equal to the maximum is not shown
  EXPECT_EQ(g.Value(), 370);
  EXPECT_LT(g.FillWidth(655), 653);
  end();
  EXPECT_EQ(g.DisplayText(), "t0%");

  begin(0);  // no announced length
  for (std::int32_t n : {0, 32768, 65536}) {
    work(n);
    EXPECT_EQ(g.DisplayText(), "t0%");
    EXPECT_EQ(g.FillWidth(655), 0);
  }
  EXPECT_EQ(pumps_, 5);  // after every progress notification, shown or not
  end();

  // Chunked: each chunk fills and empties the bar on its own.
  for (std::int32_t chunk : {4096, 100}) {
    begin(chunk);
    work(chunk / 2);
    EXPECT_EQ(g.Percent(), 50);
    end();
    EXPECT_EQ(g.Percent(), 0);
    EXPECT_EQ(g.FillWidth(655), 0);
  }
  EXPECT_EQ(g.MaxValue(), 100);  // kept after the transfer
  begin(-5);                     // below the minimum: a full bar that later counts do not change
  work(3);
  EXPECT_EQ(g.Percent(), 100);
}

TEST_F(InstallerActionTest, TheGaugeFollowsEachTransfer) {
  using std::chrono::milliseconds;
  // Body bytes that come in the same receive as a line are written uncounted, so the server
  // waits after each line until the client has begun what it announces: the bytes behind it
  // then arrive in receives of their own.
  const std::string head = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    sdtest::Reply reply;
    std::vector<std::int32_t> maxima;  // MaxValue at each begin
    bool value_always_zero;
  } cases[] = {
      {"length",
       sdtest::Reply()
           .Send(head + "Content-Length: 100000\r\n\r\n")
           .Await(Begun(1))
           .SendPaced(std::string(100000, 'a'), 3000, milliseconds(2)),
       {100000},
       false},
      {"until close",
       sdtest::Reply()
           .Send(head + "Connection: close\r\n\r\n")
           .Await(Begun(1))
           .SendPaced(std::string(100000, 'b'), 3000, milliseconds(2))
           .Close(),
       {0},
       true},
      {"chunked",
       sdtest::Reply()
           .Send(head + "Transfer-Encoding: chunked\r\n\r\n1000\r\n")
           .Await(Begun(1))
           .SendPaced(std::string(4096, 'c'), 1000, milliseconds(5))
           .Send("\r\n64\r\n")
           .Await(Begun(2))
           .Send(std::string(100, 'd'))
           .Pause(milliseconds(30))
           .Send("\r\n0\r\n\r\n"),
       {4096, 100},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    begins_ = 0;
    sdtest::ScriptedServer server({c.reply});
    Stamp(Host(server), Sha256Hex(kNomikBody), Sha256Hex(kOrvaneBody));
    auto form = MakeForm();
    MaximumRecorder recorder(form->bsSkinGauge1);
    std::vector<std::pair<std::int32_t, std::int32_t>> shown;  // Value, MaxValue at each pump
    during_pump_ = [&] { shown.emplace_back(form->bsSkinGauge1.Value(), form->bsSkinGauge1.MaxValue()); };
    pumps_ = 0;

    EXPECT_TRUE(form->DownloadFile("http://" + Host(server) + "/f", (dir_ / "f.bin").string(), 1 << 20));

    EXPECT_GT(pumps_, 0);
    EXPECT_EQ(recorder.maxima, c.maxima);
    bool moved = false;
    for (const auto& [value, max] : shown) {
      if (max > 0) {
        EXPECT_LT(value, max);  // a count equal to the maximum is never shown
      }
      if (c.value_always_zero) {
        EXPECT_EQ(value, 0);
      }
      moved = moved || value > 0;
    }
    EXPECT_NE(moved, c.value_always_zero);
    EXPECT_EQ(form->bsSkinGauge1.Value(), 0);
    EXPECT_EQ(form->bsSkinGauge1.Percent(), 0);
  }
}

}  // namespace
}  // namespace ui
