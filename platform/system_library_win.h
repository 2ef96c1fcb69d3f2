// DLLs come from the system, never from the program's folder: the program runs from a downloads
// folder, where anyone who could drop a file there can drop a DLL beside it too, and Windows
// searches the program's folder before the system's for a name without a path.
#pragma once

#include <windows.h>

#include <span>
#include <string_view>

namespace platform {

// GetProcAddress with the export's own type, e.g. FindExport<decltype(&::ShellExecuteExW)>;
// null when the module is null or lacks the export.
template <typename Fn>
Fn FindExport(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Owns one module loaded from the system directory or, for a name that the process's manifest
// redirects (comctl32), from the side-by-side assembly the manifest names. Empty when the
// library cannot be loaded so, or the name is not a bare file name.
class SystemLibrary {
 public:
  static SystemLibrary Load(std::wstring_view file_name);
  // What Load does where the LOAD_LIBRARY_SEARCH flags are missing (Windows 7 without
  // KB2533623); public so that tests run it on any system.
  static SystemLibrary LoadWithoutSearchFlags(std::wstring_view file_name);

  SystemLibrary(SystemLibrary&& other) noexcept;
  SystemLibrary& operator=(SystemLibrary&& other) noexcept;
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  ~SystemLibrary();

  explicit operator bool() const { return module_ != nullptr; }
  HMODULE get() const { return module_; }
  template <typename Fn>
  Fn Find(const char* name) const {
    return FindExport<Fn>(module_, name);
  }
  // Keeps the library loaded until the process ends: later loads by name then find it, and
  // code of it that still runs (window classes, threads) is never unmapped under it.
  HMODULE KeepForProcess();

 private:
  explicit SystemLibrary(HMODULE module) : module_(module) {}
  HMODULE module_;
};

// First thing the program does: later loads of a DLL by name search the system directory only,
// and the DLLs that system code loads by name are loaded from there before anything asks.
void RestrictDllSearchToSystem();

// The DLLs RestrictDllSearchToSystem loads in advance.
std::span<const std::wstring_view> PreloadedSystemLibraries();

}  // namespace platform
