// sd_planted.dll: the DLL an outsider drops beside the program, copied under the names of
// system DLLs. Loading it is all it takes to run its code, so all it does is leave
// "<its own path>.loaded" with one line per loading process (that process's exe path) and
// report success; it exports nothing.
#include <windows.h>

namespace {

void AppendLoaderToMarker(HINSTANCE self) {
  wchar_t marker[MAX_PATH + 8];
  const DWORD n = GetModuleFileNameW(self, marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcatW(marker, L".loaded");
  wchar_t exe[MAX_PATH];
  const DWORD exe_length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  char line[MAX_PATH * 3 + 2];
  int length = WideCharToMultiByte(CP_UTF8, 0, exe, static_cast<int>(exe_length), line, MAX_PATH * 3, nullptr, nullptr);
  line[length++] = '\n';
  // Only kernel32 here: DllMain runs under the loader lock.
  const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) AppendLoaderToMarker(self);
  return TRUE;
}
