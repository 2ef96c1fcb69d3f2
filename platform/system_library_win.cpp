#include "platform/system_library_win.h"

#include <string>
#include <utility>

namespace platform {
namespace {

// Names that system code loads by bare name and that planted-DLL advisories against installers
// name again and again: theming and the window manager (user32, comctl32), the shell's start of
// a program (shell32), and what those pull in for profiles, security and crypto.
constexpr std::wstring_view kPreloaded[] = {
    L"uxtheme.dll", L"dwmapi.dll", L"cryptbase.dll", L"cryptsp.dll", L"profapi.dll", L"userenv.dll",
    L"version.dll", L"winmm.dll",  L"propsys.dll",   L"ntmarta.dll", L"sspicli.dll", L"apphelp.dll",
};

HMODULE Kernel32() { return GetModuleHandleW(L"kernel32.dll"); }

// The LOAD_LIBRARY_SEARCH flags came with AddDllDirectory; its presence is the documented test.
bool SearchFlagsSupported() {
  static const bool supported = FindExport<void*>(Kernel32(), "AddDllDirectory") != nullptr;
  return supported;
}

bool IsBareFileName(std::wstring_view name) {
  return !name.empty() && name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

// The process's activation context (its manifest) maps this name to a side-by-side assembly.
bool RedirectedByManifest(const std::wstring& name) {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name.c_str(), &data);
}

std::wstring SystemDirectoryPath(const std::wstring& name) {
  wchar_t directory[MAX_PATH];
  const UINT n = GetSystemDirectoryW(directory, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(directory, n) + L"\\" + name;
}

}  // namespace

SystemLibrary SystemLibrary::Load(std::wstring_view file_name) {
  if (!IsBareFileName(file_name)) return SystemLibrary(nullptr);
  if (!SearchFlagsSupported()) return LoadWithoutSearchFlags(file_name);
  // A bare name, not a full path: the manifest's redirection applies only to a name without a
  // path, and it comes before any directory is searched. The flag then leaves the system
  // directory as the only directory, for the DLL and for its dependencies.
  return SystemLibrary(LoadLibraryExW(std::wstring(file_name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

SystemLibrary SystemLibrary::LoadWithoutSearchFlags(std::wstring_view file_name) {
  if (!IsBareFileName(file_name)) return SystemLibrary(nullptr);
  const std::wstring name(file_name);
  if (RedirectedByManifest(name)) return SystemLibrary(LoadLibraryW(name.c_str()));
  // A full path finds the file in the system directory only; the altered search path makes its
  // own dependencies start there instead of in the program's folder.
  const std::wstring path = SystemDirectoryPath(name);
  if (path.empty()) return SystemLibrary(nullptr);
  return SystemLibrary(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

SystemLibrary::SystemLibrary(SystemLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

SystemLibrary& SystemLibrary::operator=(SystemLibrary&& other) noexcept {
  if (this != &other) {
    if (module_) FreeLibrary(module_);
    module_ = std::exchange(other.module_, nullptr);
  }
  return *this;
}

SystemLibrary::~SystemLibrary() {
  if (module_) FreeLibrary(module_);
}

HMODULE SystemLibrary::KeepForProcess() { return std::exchange(module_, nullptr); }

void RestrictDllSearchToSystem() {
  // Found at run time: a static import of it would keep the program from starting on a
  // Windows 7 without KB2533623, which still has SetDllDirectory (current directory out).
  const auto set_default_directories =
      FindExport<decltype(&::SetDefaultDllDirectories)>(Kernel32(), "SetDefaultDllDirectories");
  if (!set_default_directories || !set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
  for (std::wstring_view name : kPreloaded) SystemLibrary::Load(name).KeepForProcess();
}

std::span<const std::wstring_view> PreloadedSystemLibraries() { return kPreloaded; }

}  // namespace platform
