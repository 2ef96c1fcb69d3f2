// The compiled resources as the program meets them at run time: the icon and glyph through
// LoadIcon/LoadImage, the settings block through the program's own lookup, the version block
// through the version API, and the manifest through the loader (Common Controls 6 active, DPI
// awareness claimed). This exe links sd_resources exactly as SetupDownload.exe does.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/program.h"
#include "res/resource.h"
#include "version.h"
#include "ui/settings_block.h"

namespace {

HINSTANCE self() { return GetModuleHandleW(nullptr); }

struct IconBitmaps {
  BITMAP color{};
  BITMAP mask{};
  bool ok = false;
};

IconBitmaps icon_bitmaps(HICON icon) {
  IconBitmaps out;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return out;
  out.ok = info.hbmColor && GetObjectW(info.hbmColor, sizeof out.color, &out.color) && info.hbmMask &&
           GetObjectW(info.hbmMask, sizeof out.mask, &out.mask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

std::vector<unsigned char> own_version_block() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return {};
  return block;
}

std::wstring version_string(std::vector<unsigned char>& block, const wchar_t* lang, const wchar_t* key) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\") + lang + L"\\" + key;
  void* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &len) || !value) return L"<missing>";
  return static_cast<const wchar_t*>(value);
}

struct FirstName {
  bool any = false;
  ULONG_PTR first = 0;  // the ID, or all ones for a named resource
};

BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* f = reinterpret_cast<FirstName*>(param);
  f->any = true;
  f->first = IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0};
  return FALSE;  // the first one is all we want
}

}  // namespace

TEST(Resources, AppIconIs32By32WithMask) {
  HICON icon = LoadIconW(self(), MAKEINTRESOURCEW(IDI_APP));
  ASSERT_NE(icon, nullptr);
  IconBitmaps bm = icon_bitmaps(icon);
  ASSERT_TRUE(bm.ok);
  EXPECT_EQ(bm.color.bmWidth, 32);
  EXPECT_EQ(bm.color.bmHeight, 32);
  EXPECT_EQ(bm.mask.bmWidth, 32);
}

// Every size Windows asks for, so the task bar and Explorer never scale one up: 256 colours, the
// 256 pixel one as PNG (32 bits). The 32 pixel picture comes first.
TEST(Resources, AppIconGroupHoldsEverySizeWindowsAsksFor) {
  HRSRC res = FindResourceW(self(), MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
  ASSERT_NE(res, nullptr);
  auto* dir = static_cast<const unsigned char*>(LockResource(LoadResource(self(), res)));
  ASSERT_NE(dir, nullptr);
  DWORD size = SizeofResource(self(), res);
  ASSERT_GE(size, 6u);
  unsigned count = dir[4] | (dir[5] << 8);
  ASSERT_GE(size, 6u + 14u * count);  // GRPICONDIRENTRY is 14 bytes, packed
  std::vector<int> widths;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* e = dir + 6 + 14 * i;
    const int width = e[0] ? e[0] : 256;
    widths.push_back(width);
    EXPECT_EQ(e[1], e[0]) << "square";
    EXPECT_EQ(e[6] | (e[7] << 8), width == 256 ? 32 : 8) << "bits per pixel of image " << i;
  }
  EXPECT_EQ(widths, (std::vector<int>{32, 16, 20, 24, 40, 48, 64, 256}));
}

TEST(Resources, AppIconLoadsAtEachSizeAsItself) {
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    SCOPED_TRACE(size);
    auto icon = static_cast<HICON>(LoadImageW(self(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    IconBitmaps bm = icon_bitmaps(icon);
    DestroyIcon(icon);
    ASSERT_TRUE(bm.ok);
    EXPECT_EQ(bm.color.bmWidth, size);
    EXPECT_EQ(bm.color.bmHeight, size);
  }
  // The group's own choice for each size is the image of that size, not one scaled to it.
  HRSRC res = FindResourceW(self(), MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
  ASSERT_NE(res, nullptr);
  auto* dir = static_cast<BYTE*>(LockResource(LoadResource(self(), res)));
  for (int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    const int id = LookupIconIdFromDirectoryEx(dir, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = FindResourceW(self(), MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(image, nullptr) << size;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(self(), image)));
    const bool png = SizeofResource(self(), image) > 24 && std::memcmp(bytes, "\x89PNG", 4) == 0;
    // A DIB's width is at byte 4, a PNG's in its header at byte 16, big-endian.
    const int width = png ? (bytes[18] << 8 | bytes[19]) : (bytes[4] | bytes[5] << 8);
    EXPECT_EQ(width, size);
    EXPECT_EQ(png, size == 256) << size;
  }
}

TEST(Resources, AppIconLoadsAt16Pixels) {
  auto icon = static_cast<HICON>(LoadImageW(self(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(icon, nullptr);
  IconBitmaps bm = icon_bitmaps(icon);
  ASSERT_TRUE(bm.ok);
  EXPECT_EQ(bm.color.bmWidth, 16);
  EXPECT_EQ(bm.color.bmHeight, 16);
  DestroyIcon(icon);
}

TEST(Resources, AppIconIsTheFirstIconGroup) {
  // Explorer shows the first RT_GROUP_ICON of the exe.
  FirstName found;
  EnumResourceNamesW(self(), RT_GROUP_ICON, first_name, reinterpret_cast<LONG_PTR>(&found));
  ASSERT_TRUE(found.any);
  EXPECT_EQ(found.first, static_cast<ULONG_PTR>(IDI_APP));
}

TEST(Resources, GlyphIs24By24With256ColoursAndMagentaCorner) {
  auto bmp =
      static_cast<HBITMAP>(LoadImageW(self(), MAKEINTRESOURCEW(IDB_GLYPH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bmp, nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 24);
  EXPECT_EQ(ds.dsBm.bmHeight, 24);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  RGBQUAD table[256];
  EXPECT_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
  EXPECT_EQ(GetPixel(dc, 0, 23), RGB(255, 0, 255));   // bottom-left: the transparent colour
  EXPECT_NE(GetPixel(dc, 12, 12), RGB(255, 0, 255));  // the tools cross in the middle
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
}

TEST(Resources, VersionBlock) {
  auto block = own_version_block();
  ASSERT_FALSE(block.empty());

  void* value = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(SD_VERSION_MAJOR << 16 | SD_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(SD_VERSION_PATCH << 16 | SD_VERSION_BUILD));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  for (const wchar_t* lang : {L"040904b0", L"041204b0"}) {
    SCOPED_TRACE(testing::Message() << "block " << (lang[3] == L'9' ? "English" : "Korean"));
    EXPECT_EQ(version_string(block, lang, L"FileDescription"), L"SetupDownload");
    EXPECT_EQ(version_string(block, lang, L"ProductName"), L"Orvane/Quellon Professional");
    EXPECT_EQ(version_string(block, lang, L"FileVersion"), L"" SD_VERSION_STRING);
    EXPECT_EQ(version_string(block, lang, L"ProductVersion"), L"" SD_VERSION_STRING);
    EXPECT_EQ(version_string(block, lang, L"CompanyName"), L"" SD_COMPANY_NAME);
    EXPECT_EQ(version_string(block, lang, L"LegalCopyright"), L"" SD_LEGAL_COPYRIGHT);
    EXPECT_EQ(version_string(block, lang, L"OriginalFilename"), L"SetupDownload.exe");
  }
  // The Korean text came through windres' UTF-8 reading intact.
  EXPECT_TRUE(version_string(block, L"041204b0", L"Comments") == L"설치 프로그램 다운로드");
}

// The build reserves the settings block and leaves it unstamped; the program's own lookup finds
// it, and an unstamped block gives no settings.
TEST(Resources, SettingsBlockIsReservedUnstamped) {
  const std::string_view block = platform::ProgramResourceData(IDR_SETTINGS);
  ASSERT_EQ(block.size(), static_cast<std::size_t>(SD_SETTINGS_BLOCK_SIZE));
  std::string head(SD_SETTINGS_MAGIC "\0\0\0\0\0\0\0\0", 24);
  head[SD_SETTINGS_FORMAT_OFFSET] = static_cast<char>(SD_SETTINGS_FORMAT);  // state 0: unstamped
  EXPECT_EQ(block.substr(0, 24), head);
  EXPECT_EQ(block.find_first_not_of('\0', 24), std::string_view::npos);
  EXPECT_EQ(ui::ParseSettingsBlock(block), std::nullopt);
  EXPECT_TRUE(ui::StampedSettings().host.empty());
}

TEST(Resources, ManifestIsOurs) {
  HRSRC res = FindResourceW(self(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(res, nullptr);
  DWORD size = SizeofResource(self(), res);
  auto* text = static_cast<const char*>(LockResource(LoadResource(self(), res)));
  ASSERT_NE(text, nullptr);
  std::string manifest(text, size);
  EXPECT_NE(manifest.find("name=\"Orvane.SetupDownload\""), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

TEST(Resources, ManifestActivatesCommonControls6) {
  // The process's activation context comes from manifest ID 1 and must redirect comctl32.dll
  // to the version 6 assembly.
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &data));

  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(comctl, path, MAX_PATH), 0u);
  std::wstring lower(path);
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(lower.find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << "loaded from " << path;

  auto get_version =
      reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(comctl, "DllGetVersion")));
  ASSERT_NE(get_version, nullptr);
  DLLVERSIONINFO info{};
  info.cbSize = sizeof info;
  ASSERT_EQ(get_version(&info), S_OK);
  // Wine has one builtin comctl32 for both assemblies and it always reports 5.81; Windows'
  // version 6 reports 6.
  bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  EXPECT_EQ(info.dwMajorVersion, wine ? 5u : 6u);
  FreeLibrary(comctl);
}

TEST(Resources, ManifestMakesTheProcessDpiAware) {
  // Meaningful on Windows; Wine reports every process as DPI aware.
  EXPECT_TRUE(IsProcessDPIAware());
}
