// SetupDownload.exe as built: what its PE header and its manifest declare about the systems it
// runs on. Read from the file itself, so a change of linker options or resources shows here.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// SD_PROGRAM_EXE has to expand to a wide string literal, since it initialises a wchar_t array.
const wchar_t kProgram[] = SD_PROGRAM_EXE;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
struct ModuleFreer {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// An empty vector stands for every failure and for an empty file alike, so one empty() check in
// the caller covers them all.
std::vector<char> ReadWhole(const wchar_t* path) {
  const HANDLE opened = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. unique_ptr skips its deleter
  // only for null, so wrapping first would hand the bad value to CloseHandle.
  if (opened == INVALID_HANDLE_VALUE) return {};
  const FileHandle file(opened);
  LARGE_INTEGER size{};
  // The cap is 64 MiB (64 << 20 = 67,108,864 bytes), so the casts to size_t and DWORD below lose
  // nothing.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return {};
  std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // A short read counts as a failure, so a non-empty result holds as many bytes as the file had
  // when its size was taken.
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
    return {};
  return bytes;
}

// The optional header of a PE32 image, or nothing when the file is not one.
bool OptionalHeaderOf(const std::vector<char>& image, IMAGE_OPTIONAL_HEADER32& out) {
  IMAGE_DOS_HEADER dos{};
  if (image.size() < sizeof dos) return false;
  std::memcpy(&dos, image.data(), sizeof dos);
  IMAGE_NT_HEADERS32 nt{};
  // The sign test comes before the cast: a negative e_lfanew would become a huge size_t, and
  // adding sizeof nt could wrap round to a small number that passes.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      image.size() < static_cast<size_t>(dos.e_lfanew) + sizeof nt)
    return false;
  // Copied rather than cast in place, because the offset comes from the file and need not suit the
  // struct's alignment.
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  // A PE32+ image has another magic and lays out its optional header differently, so it is turned
  // down here.
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return false;
  out = nt.OptionalHeader;
  return true;
}

std::string ManifestOf(const wchar_t* path) {
  // Mapped as data only: no code of the program runs and its imports are not resolved.
  const ModuleHandle module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return {};
  // ID 1: the manifest the loader applies to the process.
  HRSRC res = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  const auto* data = res ? static_cast<const char*>(LockResource(LoadResource(module.get(), res))) : nullptr;
  // LockResource points into the mapping, so the text is copied out before module is freed. The
  // size is passed because a resource need not end in a zero.
  return data ? std::string(data, SizeofResource(module.get(), res)) : std::string();
}

// The icon sizes of the exe's first icon group, the one Explorer and the task bar show.
std::vector<int> IconGroupSizesOf(const wchar_t* path) {
  const ModuleHandle module(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return {};
  HRSRC res = FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  const auto* dir = res ? static_cast<const unsigned char*>(LockResource(LoadResource(module.get(), res))) : nullptr;
  if (!dir || SizeofResource(module.get(), res) < 6) return {};
  // The count is a 16-bit word, low byte first: bytes 08 00 give 8, and eight entries then need 6
  // + 14 * 8 = 118 bytes.
  const unsigned count = dir[4] | (dir[5] << 8);
  if (SizeofResource(module.get(), res) < 6 + 14 * count) return {};
  std::vector<int> sizes;
  // The width field is a single byte, which cannot hold 256; the icon format stores 0 for it.
  for (unsigned i = 0; i < count; ++i) sizes.push_back(dir[6 + 14 * i] ? dir[6 + 14 * i] : 256);
  return sizes;
}

TEST(ProgramImage, IconGroupHoldsTheEightSizesWindowsAsksFor) {
  std::vector<int> sizes = IconGroupSizesOf(kProgram);
  // Sorted, so the order of the images does not matter here; a missing, extra or repeated size
  // still fails.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST(ProgramImage, HeaderDeclaresAWindowsGuiProgramForWindows7) {
  const std::vector<char> image = ReadWhole(kProgram);
  ASSERT_FALSE(image.empty()) << "cannot read the program";
  IMAGE_OPTIONAL_HEADER32 header{};
  ASSERT_TRUE(OptionalHeaderOf(image, header));
  EXPECT_EQ(header.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // 6.1 is Windows 7; 4.0 would ask for the behaviour kept for programs from before Vista.
  EXPECT_EQ(header.MajorSubsystemVersion, 6);
  EXPECT_EQ(header.MinorSubsystemVersion, 1);
  EXPECT_EQ(header.MajorOperatingSystemVersion, 6);
  EXPECT_EQ(header.MinorOperatingSystemVersion, 1);
}

TEST(ProgramImage, ManifestListsWindows7OnwardsAndAsksForDpiAwareness) {
  const std::string manifest = ManifestOf(kProgram);
  ASSERT_FALSE(manifest.empty()) << "no manifest in the program";
  struct System {
    const char* name;
    const char* id;
  };
  const System systems[] = {
      {"7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
      {"8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
      {"8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
      {"10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
  };
  // The match is on exact text, so even a space before the closing slash fails it. EXPECT lets one
  // run name all the systems that are absent.
  for (const System& s : systems)
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + s.id + "\"/>"), std::string::npos)
        << "Windows " << s.name;
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

}  // namespace
