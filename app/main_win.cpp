// Start-up: initialise, set the application title, create the main window, run the event
// loop until the main window closes.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/message_pump.h"
#include "platform/socket.h"
#include "platform/system_library_win.h"
#include "platform/wide_win.h"
#include "ui/Forms_win.h"
#include "ui/UMain.h"
#include "ui/UMain_form.h"

namespace {

// The socket library is the one start-up failure the program reports itself, in the
// classic "Exception ... in module ..." box, before any window is shown.
int ReportStartupFailure(const char* kind, const std::exception& failure, const void* address) {
  wchar_t module_path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, module_path, MAX_PATH);
  const wchar_t* module_name = wcsrchr(module_path, L'\\');
  module_name = module_name ? module_name + 1 : module_path;
  wchar_t head[512];
  std::swprintf(head, 512, L"Exception %hs in module %ls at %08X.\r\n", kind, module_name,
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
  const std::wstring text = head + platform::Widen(failure.what());
  MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  return 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any window or socket: nothing may load a DLL from the program's folder.
  platform::RestrictDllSearchToSystem();
  ui::TApplication& application = ui::Application();
  application.Initialize();
  application.SetTitle(ui::kApplicationTitle);
  // Creating the window creates its HTTP client, which loads and starts the socket library.
  std::unique_ptr<ui::TFrmMain> FrmMain;
  try {
    FrmMain = std::make_unique<ui::TFrmMain>();
  } catch (const platform::SocketLibraryError& failure) {
    return ReportStartupFailure("ESocketLibraryError", failure,
                                reinterpret_cast<const void*>(static_cast<void (*)()>(&platform::StartSocketLibrary)));
  }
  if (!FrmMain->CreateAndShow()) return 1;
  return platform::RunEventLoop();
}
