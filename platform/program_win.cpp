#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/program.h"
#include "platform/system_library_win.h"
#include "platform/wide_win.h"

namespace platform {

std::string ProgramPath() {
  // Grow the buffer until the path fits: deep directories exceed MAX_PATH.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

void ShellOpen(void* owner, const std::string& path) {
  // shell32 is loaded on first use and kept: threads it leaves behind may still run its code.
  static const HMODULE shell32 = SystemLibrary::Load(L"shell32.dll").KeepForProcess();
  const auto execute = FindExport<decltype(&::ShellExecuteExW)>(shell32, "ShellExecuteExW");
  if (!execute) return;
  const std::wstring file = Widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Returns only once the start is complete, not from a background thread later: the caller
  // holds the file against changes until then. No zone check: the file carries the mark of the
  // web, but the program has checked its digest itself, and a prompt would only ask the user to
  // trust what is already known.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOZONECHECKS;
  info.hwnd = static_cast<HWND>(owner);
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  execute(&info);
}

std::string_view ProgramResourceData(int id) {
  // The image this process was started from, as mapped: not a file looked up by name, which
  // someone else could have replaced or put beside it.
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!found) return {};
  // A module's resource needs no freeing: LoadResource only finds it in the mapped image.
  const HGLOBAL loaded = LoadResource(self, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const char*>(data), SizeofResource(self, found)};
}

}  // namespace platform
