// Replaces one function the test exe imports, for the hook's lifetime: what the code under test
// hands the system, seen where the system would receive it. The exe's import address table is
// patched, so every call of the function through the exe goes to the replacement (on this
// thread and all others); calls from inside system DLLs do not.
#pragma once

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace sdtest {

class ImportHook {
 public:
  ImportHook(const char* dll, const char* function, void* replacement) : slot_(SlotOf(dll, function)) {
    if (!slot_) throw std::runtime_error(std::string("the exe imports no ") + function + " from " + dll);
    original_ = Swap(replacement);
  }
  ~ImportHook() { Swap(original_); }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // The function as the loader bound it, for the replacement to pass calls on to.
  template <typename Fn>
  Fn Original() const {
    return reinterpret_cast<Fn>(original_);
  }

 private:
  static void** SlotOf(const char* dll, const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress); entry->Name; ++entry) {
      if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0)
          return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
    return nullptr;
  }

  void* Swap(void* to) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    void* const was = *slot_;
    *slot_ = to;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    return was;
  }

  void** slot_;
  void* original_ = nullptr;
};

}  // namespace sdtest
