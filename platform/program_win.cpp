#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/program.h"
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
  ShellExecuteW(static_cast<HWND>(owner), L"open", Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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
