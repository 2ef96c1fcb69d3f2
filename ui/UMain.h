// The main window class: the two installer actions, the file download and the progress
// handlers. The window itself (frame, panels, buttons) exists only in the Windows build;
// everything here also runs natively so it can be tested against real sockets and files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/gauge.h"
#include "http/IdHTTP.h"
#include "platform/file.h"
#include "ui/action_gate.h"
#include "ui/installer_actions.h"

namespace ui {

// The status texts the gauge shows, the percentage appended: the one it starts with, and those
// the actions show.
inline constexpr const char* kIdleText = "1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...";
inline constexpr const char* kDownloadingText = " 파일 다운로드중...";
inline constexpr const char* kFailedText = "파일 다운로드를 실패하였습니다...다음에 진행하여 주시기 바랍니다...";
inline constexpr const char* kCompletedText = " 파일 다운로드 완료...";

class TFrmMain {
 public:
  // What the actions reach of the rest of the window; the window binds them when it is
  // created, tests bind them to what they observe.
  struct Outlets {
    std::function<void(const std::string& text)> SetStatusText;
    std::function<void()> CloseMainWindow;
  };

  // The platform as the actions use it; tests replace single entries.
  struct Services {
    std::function<std::string()> ProgramPath;
    std::function<void(void* owner, const std::string& path)> ShellOpen;
    std::function<void()> ProcessMessages;
    std::function<SupportSettings()> Settings;  // the server, tokens, digests and sizes
    platform::ZoneMarkCalls ZoneMark;           // the mark of the web on the target file
  };
  static Services PlatformServices();

  explicit TFrmMain(Services services = PlatformServices());
  ~TFrmMain();
  TFrmMain(const TFrmMain&) = delete;
  TFrmMain& operator=(const TFrmMain&) = delete;

  std::string DownloadUrl;
  std::string TargetPath;
  http::TIdHTTP IdHTTP;
  controls::TbsSkinGauge bsSkinGauge1{kIdleText};
  Outlets outlets;

  void bsSkinSpeedButton2Click(void* Sender);  // action 1: the GIS engine kit
  void bsSkinSpeedButton1Click(void* Sender);  // action 2: the main product, then close

  void IdHTTPWorkBegin(void* Sender, http::TWorkMode AWorkMode, std::int32_t AWorkCountMax);
  void IdHTTPWork(void* Sender, http::TWorkMode AWorkMode, std::int32_t AWorkCount);
  void IdHTTPWorkEnd(void* Sender, http::TWorkMode AWorkMode);

  // Fetches address into the file at path; no more than expected_size bytes of body are written,
  // whatever the server announces or sends, since a longer file could never be the expected one.
  bool DownloadFile(const std::string& address, const std::string& path, std::uint32_t expected_size);

  bool ActionRunning() const { return gate_.Running(); }
  const SupportSettings& Settings() const { return settings_; }
  void* OwnerWindow() const { return owner_window_; }

#ifdef _WIN32
  // Builds the window from its description and shows it centred; false when it could not.
  bool CreateAndShow();
  void Close();
  void* Hwnd() const;

 private:
  struct Window;
  struct WindowDeleter {
    void operator()(Window* window) const;
  };
  std::unique_ptr<Window, WindowDeleter> window_;
#endif

 private:
  void RunInstallerAction(const InstallerAction& action);
  void RunInstallerSteps(const InstallerAction& action);
  void ApplyHttpSettings();

  Services services_;
  SupportSettings settings_;
  ActionGate gate_;  // one action at a time; the window asks it about presses and closes
  void* owner_window_ = nullptr;
};

}  // namespace ui
