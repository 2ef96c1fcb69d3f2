// sd_driver's screen shots and what it reads in them: the pixels of a missing glyph's box, the
// columns that hold text, and the widths the window's font gives a text.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/fallback_font_win.h"
#include "controls/gdi_win.h"
#include "tests/e2e/driver_win.h"

namespace driver {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool write_all(HANDLE f, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(f, data, size, &written, nullptr) && written == size;
}

void print_children(const wchar_t* tag, HWND top) {
  for (HWND c : children_of(top)) out(std::wstring(tag) + L"\t" + text_of(c));
}

// A 32-bit top-down copy of a bitmap's pixels, 0x00RRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> p;
  uint32_t at(int x, int y) const { return p[static_cast<size_t>(y * width + x)] & 0xFFFFFF; }
};

Pixels pixels_of(HBITMAP bitmap) {
  BITMAP bm{};
  Pixels out;
  if (!GetObjectW(bitmap, sizeof bm, &bm)) return out;
  out.width = bm.bmWidth;
  out.height = bm.bmHeight;
  out.p.resize(static_cast<size_t>(out.width * out.height));
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), out.width, -out.height, 1, 32, BI_RGB};
  controls::ScreenDc screen;
  GetDIBits(screen.Get(), bitmap, 0, static_cast<UINT>(out.height), out.p.data(), &bi, DIB_RGB_COLORS);
  return out;
}

int luminance(uint32_t rgb) {
  return static_cast<int>((rgb >> 16 & 0xFF) * 30 + (rgb >> 8 & 0xFF) * 59 + (rgb & 0xFF) * 11) / 100;
}

// U+E000, which no face has, as the window draws its text: Arial bold at this height, its whole
// cell (advance by line height). Where a face lacks a character this is what shows, its box.
// Pixels mostly covered go to ink, hardly touched ones to paper, the smoothed edges between to
// neither.
void box_cell(int height, std::vector<POINT>* ink, std::vector<POINT>* paper) {
  constexpr int kSize = 64, kAt = 8;
  controls::ScreenDc screen;
  controls::MemoryBitmap canvas(screen.Get(), kSize, kSize);
  controls::Fill(canvas.Get(), {0, 0, kSize, kSize}, RGB(255, 255, 255));
  const controls::FontHandle font = controls::CreateWindowFont(L"Arial", height, true);
  SIZE cell{};
  {
    const controls::Selection selected(canvas.Get(), font.get());
    SetBkMode(canvas.Get(), TRANSPARENT);
    SetTextColor(canvas.Get(), RGB(0, 0, 0));
    const wchar_t missing = L'\xE000';
    ExtTextOutW(canvas.Get(), kAt, kAt, 0, nullptr, &missing, 1, nullptr);
    GetTextExtentPoint32W(canvas.Get(), &missing, 1, &cell);
  }
  const Pixels drawn = pixels_of(static_cast<HBITMAP>(GetCurrentObject(canvas.Get(), OBJ_BITMAP)));
  for (int y = 0; y < cell.cy && kAt + y < kSize; ++y) {
    for (int x = 0; x < cell.cx && kAt + x < kSize; ++x) {
      const int lum = luminance(drawn.at(kAt + x, kAt + y));
      if (lum < 96) ink->push_back({x, y});
      if (lum > 224) paper->push_back({x, y});
    }
  }
}

bool parse_rect(const std::wstring& text, RECT& r) {
  return swscanf(text.c_str(), L"%ld %ld %ld %ld", &r.left, &r.top, &r.right, &r.bottom) == 4;
}

bool load_shot(const std::wstring& path, Pixels& shot) {
  const controls::BitmapHandle bitmap(static_cast<HBITMAP>(
      LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  if (!bitmap) {
    err(L"cannot read " + path);
    return false;
  }
  shot = pixels_of(bitmap.get());
  return true;
}

// Text pixels of a shot: dark text on a light ground, or light text on a dark one.
struct InkTest {
  const Pixels& shot;
  bool dark;
  bool operator()(int x, int y) const {
    const int lum = luminance(shot.at(x, y));
    return dark ? lum < 128 : lum > 192;
  }
};

// The rect clipped to the shot.
RECT within(const RECT& r, const Pixels& shot) {
  return {std::max(0L, r.left), std::max(0L, r.top), std::min(static_cast<LONG>(shot.width), r.right),
          std::min(static_cast<LONG>(shot.height), r.bottom)};
}

}  // namespace

// The whole screen as a bottom-up 24-bit BMP, the plainest form every reader takes.
int cmd_screenshot(const Args& a) {
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  controls::ScreenDc screen;
  controls::MemoryDc mem(screen.Get());
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  controls::BitmapHandle bmp(CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bmp) return kNotMet;
  HGDIOBJ old = SelectObject(mem.Get(), bmp.get());
  BitBlt(mem.Get(), 0, 0, w, h, screen.Get(), 0, 0, SRCCOPY | CAPTUREBLT);
  GdiFlush();
  SelectObject(mem.Get(), old);
  DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  DWORD image = stride * static_cast<DWORD>(h);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + image;
  Handle f(CreateFileW(a[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok() || !write_all(f.get(), &fh, sizeof fh) || !write_all(f.get(), &bi.bmiHeader, sizeof bi.bmiHeader) ||
      !write_all(f.get(), bits, image)) {
    err(L"cannot write " + a[0]);
    return kNotMet;
  }
  return kOk;
}

// The shot between two readings of the child texts, so a test knows what the gauge showed
// within milliseconds of the picture.
int cmd_screenshot_window(const Args& a) {
  HWND h = require_top(a[1]);
  if (!h) return kNotMet;
  print_children(L"before", h);
  int rc = cmd_screenshot(Args{a[0]});
  print_children(L"after", h);
  return rc;
}

int cmd_syscolor(const Args& a) {
  struct Named {
    const wchar_t* name;
    int index;
  };
  static constexpr Named kColors[] = {
      {L"btnface", COLOR_BTNFACE},
      {L"btnshadow", COLOR_BTNSHADOW},
      {L"window", COLOR_WINDOW},
      {L"windowtext", COLOR_WINDOWTEXT},
  };
  for (const Named& c : kColors) {
    if (a[0] == c.name) {
      COLORREF v = GetSysColor(c.index);
      out(std::to_wstring(GetRValue(v)) + L" " + std::to_wstring(GetGValue(v)) + L" " + std::to_wstring(GetBValue(v)));
      return kOk;
    }
  }
  err(L"unknown colour " + a[0]);
  return kUsage;
}

// How many boxes (see box_cell) lie within the rect of a screen shot.
int cmd_boxes(const Args& a) {
  RECT area{};
  Pixels shot;
  if (!parse_rect(a[1], area) || (a[3] != L"dark" && a[3] != L"light")) {
    err(L"boxes: RECT is \"l t r b\", TEXT dark or light");
    return kUsage;
  }
  if (!load_shot(a[0], shot)) return kNotMet;
  std::vector<POINT> ink, paper;
  box_cell(_wtoi(a[2].c_str()), &ink, &paper);
  if (ink.size() < 8) {
    err(L"the missing glyph draws too little ink to be found at this height");
    return kUsage;
  }
  const InkTest inked{shot, a[3] == L"dark"};
  const RECT r = within(area, shot);
  int found = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      auto matches = [&](const std::vector<POINT>& points, bool want) {
        for (const POINT& p : points) {
          const int px = x + p.x, py = y + p.y;
          if (px >= shot.width || py >= shot.height || inked(px, py) != want) return false;
        }
        return true;
      };
      if (matches(ink, true) && matches(paper, false)) ++found;
    }
  }
  out(std::to_wstring(found));
  return kOk;
}

// The first and last column within the rect that hold text pixels.
int cmd_ink_span(const Args& a) {
  RECT area{};
  Pixels shot;
  if (!parse_rect(a[1], area) || (a[2] != L"dark" && a[2] != L"light")) {
    err(L"ink-span: RECT is \"l t r b\", TEXT dark or light");
    return kUsage;
  }
  if (!load_shot(a[0], shot)) return kNotMet;
  const InkTest inked{shot, a[2] == L"dark"};
  const RECT r = within(area, shot);
  LONG first = -1, last = -1;
  for (int x = r.left; x < r.right; ++x) {
    for (int y = r.top; y < r.bottom; ++y) {
      if (!inked(x, y)) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  if (first < 0) {
    err(L"no text pixels there");
    return kNotMet;
  }
  out(std::to_wstring(first) + L" " + std::to_wstring(last));
  return kOk;
}

// The width of a text in Arial bold at a height, as the window measures it (through the runs
// of its fallback faces) and as Arial alone would.
int cmd_text_width(const Args& a) {
  const int height = _wtoi(a[0].c_str());
  const controls::FallbackFont font(L"Arial", height, true);
  const controls::ScreenDc screen;
  SIZE plain{};
  {
    const controls::Selection selected(screen.Get(), font.Requested());
    GetTextExtentPoint32W(screen.Get(), a[1].c_str(), static_cast<int>(a[1].size()), &plain);
  }
  out(std::to_wstring(font.Extent(screen.Get(), a[1]).cx) + L" " + std::to_wstring(plain.cx));
  return kOk;
}

}  // namespace driver
