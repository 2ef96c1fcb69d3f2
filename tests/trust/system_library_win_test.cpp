// Where the program's DLLs come from. This test exe carries the program's manifest (common
// controls 6), and a DLL that exists only in the test exe's own folder stands for one planted
// beside the program: Windows and Wine would find it there by bare name, the loader must not.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/system_library_win.h"

namespace {

namespace fs = std::filesystem;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring PathOf(HMODULE module) {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(module, path, MAX_PATH);
  return Lower(path);
}

std::wstring InSystemDirectory(const wchar_t* name) {
  wchar_t directory[MAX_PATH] = L"";
  GetSystemDirectoryW(directory, MAX_PATH);
  return Lower(std::wstring(directory) + L"\\" + name);
}

bool FromCommonControls6(HMODULE module) {
  return PathOf(module).find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.") !=
         std::wstring::npos;
}

fs::path OwnFolder() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The names that planted-DLL advisories against installers keep naming, written here apart from
// the program's own list so that a name dropped from that list fails the test.
constexpr const wchar_t* kMustBePreloaded[] = {
    L"uxtheme.dll", L"dwmapi.dll", L"cryptbase.dll", L"cryptsp.dll", L"profapi.dll", L"userenv.dll",
    L"version.dll", L"winmm.dll",  L"propsys.dll",   L"ntmarta.dll", L"sspicli.dll", L"apphelp.dll",
};
// Wine ships no builtin of these; Windows 7 and later have every name above.
constexpr const wchar_t* kAbsentUnderWine[] = {L"cryptbase.dll", L"profapi.dll", L"ntmarta.dll"};

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

template <std::size_t N>
bool IsOneOf(const wchar_t* name, const wchar_t* const (&names)[N]) {
  for (const wchar_t* candidate : names)
    if (Lower(candidate) == Lower(name)) return true;
  return false;
}

using Loader = platform::SystemLibrary (*)(std::wstring_view);
struct Way {
  const char* name;
  Loader load;
};
const Way kWays[] = {{"with the search flags", &platform::SystemLibrary::Load},
                     {"without them", &platform::SystemLibrary::LoadWithoutSearchFlags}};

// A copy of the marker DLL under a name no system has, beside this exe.
class PlantedBesideTheExe : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kName = L"sd_planted_here.dll";
  void SetUp() override {
    planted_ = OwnFolder() / kName;
    fs::copy_file(SD_PLANTED_DLL, planted_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(planted_, ignored);
    fs::remove(planted_.wstring() + L".loaded", ignored);
  }
  fs::path planted_;
};

TEST(SystemLibrary, SystemDllsComeFromTheSystemDirectory) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    for (const wchar_t* name : {L"wsock32.dll", L"shell32.dll", L"uxtheme.dll"}) {
      const platform::SystemLibrary library = way.load(name);
      ASSERT_TRUE(library) << fs::path(name);
      EXPECT_EQ(PathOf(library.get()), InSystemDirectory(name));
    }
  }
}

// The manifest's redirection applies to a bare name only; a full path of the system's copy
// would have bypassed it.
TEST(SystemLibrary, Comctl32IsTheManifestsVersion6) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const platform::SystemLibrary comctl32 = way.load(L"comctl32.dll");
    ASSERT_TRUE(comctl32);
    EXPECT_TRUE(FromCommonControls6(comctl32.get())) << "loaded from " << fs::path(PathOf(comctl32.get()));
    EXPECT_NE(comctl32.Find<decltype(&::InitCommonControlsEx)>("InitCommonControlsEx"), nullptr);
  }
  const HMODULE by_full_path = LoadLibraryW(InSystemDirectory(L"comctl32.dll").c_str());
  ASSERT_NE(by_full_path, nullptr);
  EXPECT_FALSE(FromCommonControls6(by_full_path));
  FreeLibrary(by_full_path);
}

TEST(SystemLibrary, OnlyBareFileNamesAreLoaded) {
  const std::wstring full_path = InSystemDirectory(L"wsock32.dll");
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    for (const std::wstring& name :
         {std::wstring(), full_path, std::wstring(L"..\\wsock32.dll"), std::wstring(L"system32/wsock32.dll"),
          std::wstring(L"C:wsock32.dll"), std::wstring(L"no_such_library.dll")}) {
      EXPECT_FALSE(way.load(name)) << fs::path(name);
    }
  }
}

TEST(SystemLibrary, ExportsAreFoundWithTheirOwnType) {
  const platform::SystemLibrary kernel32 = platform::SystemLibrary::Load(L"kernel32.dll");
  const auto tick = kernel32.Find<decltype(&::GetTickCount)>("GetTickCount");
  ASSERT_NE(tick, nullptr);
  EXPECT_NE(tick(), 0u);
  EXPECT_EQ(kernel32.Find<decltype(&::GetTickCount)>("NoSuchExport"), nullptr);
  EXPECT_EQ(platform::FindExport<decltype(&::GetTickCount)>(nullptr, "GetTickCount"), nullptr);
}

// Two DLLs nothing else in this process loads.
TEST(SystemLibrary, KeptLibrariesStayLoadedAndOthersAreFreed) {
  ASSERT_EQ(GetModuleHandleW(L"wldap32.dll"), nullptr);
  ASSERT_EQ(GetModuleHandleW(L"cabinet.dll"), nullptr);
  HMODULE kept = nullptr;
  {
    platform::SystemLibrary library = platform::SystemLibrary::Load(L"wldap32.dll");
    ASSERT_TRUE(library);
    kept = library.KeepForProcess();
    EXPECT_FALSE(library);
  }
  EXPECT_EQ(GetModuleHandleW(L"wldap32.dll"), kept);
  {
    platform::SystemLibrary library = platform::SystemLibrary::Load(L"cabinet.dll");
    ASSERT_TRUE(library);
    platform::SystemLibrary moved = std::move(library);
    EXPECT_FALSE(library);
    EXPECT_TRUE(moved);
  }
  EXPECT_EQ(GetModuleHandleW(L"cabinet.dll"), nullptr);
}

TEST_F(PlantedBesideTheExe, ADllInTheProgramsFolderIsNeverLoaded) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    EXPECT_FALSE(way.load(kName));
  }
  EXPECT_FALSE(fs::exists(planted_.wstring() + L".loaded"));
}

// The whole process: after the start-up call even a plain LoadLibrary by name, as system code
// makes it, no longer looks in the exe's folder; before it, it did. Last in this file, since
// it changes the process for good.
TEST_F(PlantedBesideTheExe, AfterTheStartUpCallNoLoadByNameSearchesTheProgramsFolder) {
  const HMODULE before = LoadLibraryW(kName);
  ASSERT_NE(before, nullptr) << "the control: by bare name the exe's folder is searched";
  FreeLibrary(before);

  platform::RestrictDllSearchToSystem();

  EXPECT_EQ(LoadLibraryW(kName), nullptr);
  EXPECT_EQ(LoadLibraryExW(kName, nullptr, 0), nullptr);
  for (const wchar_t* name : kMustBePreloaded) {
    SCOPED_TRACE(fs::path(name).string());
    if (GetFileAttributesW(InSystemDirectory(name).c_str()) == INVALID_FILE_ATTRIBUTES) {
      EXPECT_TRUE(UnderWine() && IsOneOf(name, kAbsentUnderWine)) << "missing from the system directory";
      continue;
    }
    const HMODULE loaded = GetModuleHandleW(name);
    ASSERT_NE(loaded, nullptr) << "not loaded in advance";
    EXPECT_EQ(PathOf(loaded), InSystemDirectory(name));
  }
}

}  // namespace
