#include "ui/UMain.h"

#include <optional>

#include "crypto/sha256.h"
#include "platform/file.h"
#include "platform/message_pump.h"
#include "platform/path.h"
#include "platform/program.h"
#include "ui/UMain_form.h"
#include "ui/file_digest.h"
#include "ui/settings_block.h"

namespace ui {
namespace {

// Lets the HTTP client fill the exclusively opened target file.
class FileSink final : public http::BodySink {
 public:
  explicit FileSink(platform::TargetFile& file) : file_(file) {}
  void Reserve(std::uint32_t bytes) override { file_.ExtendBy(bytes); }
  void Write(const char* data, std::size_t size) override { file_.Write(data, size); }

 private:
  platform::TargetFile& file_;
};

}  // namespace

TFrmMain::Services TFrmMain::PlatformServices() {
  return {platform::ProgramPath, platform::ShellOpen, platform::ProcessMessages, StampedSettings,
          platform::SystemZoneMarkCalls()};
}

TFrmMain::TFrmMain(Services services) : services_(std::move(services)) {
  ApplyHttpSettings();
  // Services without settings are an exe without settings: nothing is fetched.
  if (services_.Settings) settings_ = services_.Settings();
  outlets.SetStatusText = [this](const std::string& text) { bsSkinGauge1.SetProgressText(text); };
  outlets.CloseMainWindow = [] {};
}

void TFrmMain::ApplyHttpSettings() {
  IdHTTP.Request.Accept = kHttpSettings.accept;
  IdHTTP.Request.UserAgent = kHttpSettings.user_agent;
  IdHTTP.Request.ContentType = kHttpSettings.content_type;
  IdHTTP.Request.ContentLength = kHttpSettings.content_length;
  IdHTTP.Request.ContentRangeStart = kHttpSettings.content_range_start;
  IdHTTP.Request.ContentRangeEnd = kHttpSettings.content_range_end;
  IdHTTP.Request.ProxyPort = kHttpSettings.proxy_port;
  IdHTTP.HandleRedirects = kHttpSettings.handle_redirects;
  IdHTTP.ProtocolVersion = kHttpSettings.protocol_version;
  IdHTTP.Port = kHttpSettings.port;
  IdHTTP.OnWorkBegin = [this](void* sender, http::TWorkMode mode, std::int32_t max) {
    IdHTTPWorkBegin(sender, mode, max);
  };
  IdHTTP.OnWork = [this](void* sender, http::TWorkMode mode, std::int32_t count) { IdHTTPWork(sender, mode, count); };
  IdHTTP.OnWorkEnd = [this](void* sender, http::TWorkMode mode) { IdHTTPWorkEnd(sender, mode); };
}

void TFrmMain::bsSkinSpeedButton2Click(void*) { RunInstallerAction(kNomik30Action); }

void TFrmMain::bsSkinSpeedButton1Click(void*) { RunInstallerAction(kOrvaneProAction); }

void TFrmMain::RunInstallerAction(const InstallerAction& action) {
  // The window's pump runs inside a transfer, so a second click can arrive here; the one
  // HTTP client and the two shared fields serve one action at a time.
  gate_.Run([&] {
    // An action that throws (memory running out while hashing, a service that fails) ends as a
    // failed one: the failure text, and the window stays for the next try.
    try {
      RunInstallerSteps(action);
    } catch (...) {
      outlets.SetStatusText(kFailedText);
    }
  });
}

void TFrmMain::RunInstallerSteps(const InstallerAction& action) {
  const ActionSettings& values = settings_.For(action);
  const std::optional<std::string> address = DownloadAddress(settings_.host, action, values.token);
  DownloadUrl = address.value_or(std::string());
  TargetPath = platform::DirectoryOf(services_.ProgramPath()) + std::string(action.file_name);
  outlets.SetStatusText(kDownloadingText);

  const auto expected = crypto::ParseHexDigest(values.sha256);
  const std::optional<std::uint32_t> size = ParseSize(values.size);
  if (!address || !expected || !size || !DownloadFile(DownloadUrl, TargetPath, *size)) {
    outlets.SetStatusText(kFailedText);
    return;
  }
  {
    // Held from its check until the shell has started it: the file that was checked is the file
    // that is started. One that cannot be held or read throws, which fails the action.
    platform::HeldFile file = platform::HeldFile::Open(TargetPath);
    if (DigestOf(file) != *expected) {
      outlets.SetStatusText(kFailedText);
      return;
    }
    services_.ShellOpen(owner_window_, TargetPath);
  }
  outlets.SetStatusText(kCompletedText);
  if (action.closes_window) outlets.CloseMainWindow();
}

bool TFrmMain::DownloadFile(const std::string& address, const std::string& path, std::uint32_t expected_size) {
  // The one place where a transfer's failures, of whatever kind, become the result. The
  // file's owner closes it on every path; what arrived stays in it.
  bool result = true;
  try {
    platform::TargetFile file = platform::TargetFile::CreateExclusive(path);
    // Marked from the start, so that a rejected, partial or error-page file that a user opens
    // later is checked by Windows like any download; the one the action starts it has checked.
    platform::MarkFromTheInternet(file, path, address, services_.ZoneMark);
    FileSink sink(file);
    IdHTTP.Get(address, sink, expected_size);
    file.Close();
  } catch (...) {
    result = false;
  }
  return result;
}

}  // namespace ui
