/*
 * Looks InitCommonControlsEx up in a comctl32 that is loaded once, on the first call, and returns
 * false when the export is not found.
 */
#include "platform/common_controls_win.h"

#include <commctrl.h>

#include "platform/system_library_win.h"

namespace platform {

bool StartCommonControls(DWORD classes) {
  static const HMODULE comctl32 = SystemLibrary::Load(L"comctl32.dll").KeepForProcess();
  const auto initialize = FindExport<decltype(&::InitCommonControlsEx)>(comctl32, "InitCommonControlsEx");
  if (!initialize) return false;
  const INITCOMMONCONTROLSEX controls{sizeof controls, classes};
  return initialize(&controls);
}

}  // namespace platform
