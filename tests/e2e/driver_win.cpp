// sd_driver: runs under Wine beside the program under test and acts like a user: finds
// windows by their text, clicks with real mouse input, presses keys, reads child texts and
// takes screenshots. One command per run; results go to stdout as UTF-8, the exit code says
// whether the command's condition held (0), did not hold or timed out (1), or was misused (2).
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "controls/fallback_font_win.h"
#include "controls/gdi_win.h"
#include "controls/window_win.h"
#include "platform/system_library_win.h"
#include "platform/wide_win.h"

namespace {

constexpr int kOk = 0;
constexpr int kNotMet = 1;
constexpr int kUsage = 2;
constexpr DWORD kPollMs = 50;

using Args = std::vector<std::wstring>;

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

// Byte-exact UTF-8 on stdout whatever the console code page is.
void out(const std::wstring& line) {
  std::string bytes = platform::Narrow(line + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void err(const std::wstring& line) {
  std::string bytes = platform::Narrow(L"sd_driver: " + line + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring text_of(HWND hwnd) {
  // InternalGetWindowText reads the stored text without sending a message, so a window
  // whose thread is busy in a transfer cannot block the driver.
  wchar_t buf[1024] = {};
  InternalGetWindowText(hwnd, buf, 1024);
  return buf;
}

std::wstring rect_text(const RECT& r) {
  return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
         std::to_wstring(r.bottom);
}

// Prints the window's outer rect; the commands that find or move a window answer with it.
int print_rect_of(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  out(rect_text(r));
  return kOk;
}

struct TopSearch {
  const std::wstring* title;
  HWND found;
};

BOOL CALLBACK match_top(HWND h, LPARAM lp) {
  auto* search = reinterpret_cast<TopSearch*>(lp);
  if (IsWindowVisible(h) && text_of(h) == *search->title) {
    search->found = h;
    return FALSE;
  }
  return TRUE;
}

HWND find_top(const std::wstring& title) {
  TopSearch s{&title, nullptr};
  EnumWindows(match_top, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

BOOL CALLBACK collect_child(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

// All descendants, depth first: each panel, then its children.
std::vector<HWND> children_of(HWND top) {
  std::vector<HWND> all;
  EnumChildWindows(top, collect_child, reinterpret_cast<LPARAM>(&all));
  return all;
}

bool poll(DWORD timeout_ms, const std::function<bool()>& done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(kPollMs);
  }
}

DWORD to_ms(const std::wstring& s) { return static_cast<DWORD>(wcstoul(s.c_str(), nullptr, 10)); }

bool is_number(const std::wstring& s) { return !s.empty() && s.find_first_not_of(L"0123456789") == std::wstring::npos; }

HWND require_top(const std::wstring& title) {
  HWND h = find_top(title);
  if (!h) err(L"no window \"" + title + L"\"");
  return h;
}

void mouse_button(DWORD flag) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flag;
  SendInput(1, &in, sizeof in);
}

// Seconds since 1970 with microseconds, the clock the shell's EPOCHREALTIME reads.
std::wstring unix_time_now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000ULL;
  wchar_t buf[32];
  swprintf(buf, 32, L"%llu.%06llu", ticks / 10000000, ticks % 10000000 / 10);
  return buf;
}

// A real click: the pointer moves there first, so hover tracking sees it, then down and up
// at the same spot, which is what a button needs to fire. Returns when the button went up.
std::wstring click_screen(int x, int y) {
  SetCursorPos(x, y);
  Sleep(120);
  mouse_button(MOUSEEVENTF_LEFTDOWN);
  Sleep(60);
  mouse_button(MOUSEEVENTF_LEFTUP);
  std::wstring released = unix_time_now();
  Sleep(60);
  return released;
}

void warn_if_covered(HWND top, int x, int y) {
  HWND at = WindowFromPoint(POINT{x, y});
  if (at != top && !IsChild(top, at)) err(L"warning: another window lies at the click point");
}

int cmd_wait_window(const Args& a) {
  HWND h = nullptr;
  if (!poll(to_ms(a[1]), [&] { return (h = find_top(a[0])) != nullptr; })) {
    err(L"timed out waiting for \"" + a[0] + L"\"");
    return kNotMet;
  }
  return print_rect_of(h);
}

int cmd_window_rect(const Args& a) {
  HWND h = require_top(a[0]);
  return h ? print_rect_of(h) : kNotMet;
}

int cmd_wait_gone(const Args& a) {
  if (!poll(to_ms(a[1]), [&] { return find_top(a[0]) == nullptr; })) {
    err(L"\"" + a[0] + L"\" is still there");
    return kNotMet;
  }
  return kOk;
}

int cmd_children(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  int i = 0;
  for (HWND c : children_of(h)) {
    RECT r;
    GetWindowRect(c, &r);
    out(std::to_wstring(i++) + L"\t" + rect_text(r) + L"\t" + text_of(c));
  }
  return kOk;
}

HWND child_by_key(HWND top, const std::wstring& key) {
  std::vector<HWND> all = children_of(top);
  if (is_number(key)) {
    size_t i = wcstoul(key.c_str(), nullptr, 10);
    return i < all.size() ? all[i] : nullptr;
  }
  for (HWND c : all)
    if (text_of(c).rfind(key, 0) == 0) return c;
  return nullptr;
}

int cmd_child_text(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND c = child_by_key(h, a[1]);
  if (!c) {
    err(L"no child \"" + a[1] + L"\"");
    return kNotMet;
  }
  out(text_of(c));
  return kOk;
}

int cmd_wait_child_text(const Args& a) {
  std::wstring seen;
  bool found = poll(to_ms(a[2]), [&] {
    HWND h = find_top(a[0]);
    if (!h) return false;
    for (HWND c : children_of(h)) {
      if (text_of(c).find(a[1]) != std::wstring::npos) {
        seen = text_of(c);
        return true;
      }
    }
    return false;
  });
  if (!found) {
    err(L"timed out waiting for a child text with \"" + a[1] + L"\"");
    return kNotMet;
  }
  out(seen);
  return kOk;
}

HWND child_with_text(HWND top, const std::wstring& text) {
  for (HWND each : children_of(top))
    if (text_of(each) == text) return each;
  err(L"no child with text \"" + text + L"\"");
  return nullptr;
}

// X and Y given relative to the window's outer top-left, on the screen.
POINT window_point(HWND h, const std::wstring& x, const std::wstring& y) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{r.left + _wtoi(x.c_str()), r.top + _wtoi(y.c_str())};
}

POINT centre_of(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int cmd_click_child(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND c = child_with_text(h, a[1]);
  if (!c) return kNotMet;
  auto [x, y] = centre_of(c);
  warn_if_covered(h, x, y);
  std::wstring released = click_screen(x, y);
  out(std::to_wstring(x) + L" " + std::to_wstring(y) + L" " + released);
  return kOk;
}

int cmd_click_at(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  auto [x, y] = window_point(h, a[1], a[2]);
  warn_if_covered(h, x, y);
  click_screen(x, y);
  out(std::to_wstring(x) + L" " + std::to_wstring(y));
  return kOk;
}

DWORD process_of(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

struct ClassSearch {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK match_class(HWND h, LPARAM lp) {
  auto* search = reinterpret_cast<ClassSearch*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  if (process_of(h) == search->pid && IsWindowVisible(h) && _wcsicmp(cls, search->cls) == 0) {
    search->found = h;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of that class belonging to the process: its tooltip, its menu.
HWND visible_popup_of(DWORD pid, const wchar_t* cls) {
  ClassSearch search{pid, cls, nullptr};
  EnumWindows(match_class, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int cmd_wait_popup(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND popup = nullptr;
  if (!poll(to_ms(a[2]), [&] { return (popup = visible_popup_of(process_of(h), a[1].c_str())) != nullptr; })) {
    err(L"no visible " + a[1] + L" window");
    return kNotMet;
  }
  return print_rect_of(popup);
}

// A tooltip keeps its tip text behind WM_GETTEXT rather than as its window text.
std::wstring sent_text_of(HWND h) {
  wchar_t buf[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &copied);
  return buf;
}

int cmd_screenshot(const Args& a);

// Milliseconds from the performance counter: GetTickCount may step in 16 ms ticks.
double precise_ms() {
  LARGE_INTEGER now, rate;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&rate);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(rate.QuadPart);
}

// The pointer comes to rest on a child: prints when the program's tooltip showed (ms after the
// pointer arrived), how long it stayed and its text, with a screen shot taken while it showed.
int cmd_hover(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND c = child_with_text(h, a[1]);
  if (!c) return kNotMet;
  DWORD pid = process_of(h);
  auto [x, y] = centre_of(c);
  warn_if_covered(h, x, y);
  SetCursorPos(x, y);
  const double start = precise_ms();
  HWND tip = nullptr;
  if (!poll(5000, [&] { return (tip = visible_popup_of(pid, TOOLTIPS_CLASSW)) != nullptr; })) {
    err(L"no tooltip within 5 s");
    return kNotMet;
  }
  const auto appeared = static_cast<long>(precise_ms() - start);
  std::wstring text = sent_text_of(tip);
  if (int rc = cmd_screenshot(Args{a[2]}); rc != kOk) return rc;
  if (!poll(10000, [&] { return !IsWindowVisible(tip); })) {
    err(L"the tooltip stayed over 10 s");
    return kNotMet;
  }
  const auto shown = static_cast<long>(precise_ms() - start) - appeared;
  out(std::to_wstring(appeared) + L"\t" + std::to_wstring(shown) + L"\t" + text);
  return kOk;
}

// A drag as a hand makes it: press, move in small steps so the move or size loop sees each
// position, rest, release. Prints the window's outer rect afterwards.
int cmd_drag(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  auto [x, y] = window_point(h, a[1], a[2]);
  int dx = _wtoi(a[3].c_str()), dy = _wtoi(a[4].c_str());
  warn_if_covered(h, x, y);
  SetCursorPos(x, y);
  Sleep(120);
  mouse_button(MOUSEEVENTF_LEFTDOWN);
  Sleep(100);
  constexpr int kSteps = 12;
  for (int i = 1; i <= kSteps; ++i) {
    SetCursorPos(x + dx * i / kSteps, y + dy * i / kSteps);
    Sleep(30);
  }
  Sleep(150);
  mouse_button(MOUSEEVENTF_LEFTUP);
  Sleep(200);
  return print_rect_of(h);
}

bool bring_to_front(HWND window, HWND front);

// What the task bar does with the program's button, which belongs to the main window's owner:
// "close" posts it SC_CLOSE, as "Close window" does; "activate" brings it to the front, as a
// click on the button does, and prints the text of the window that then has the foreground.
int cmd_owner(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND owner = GetWindow(h, GW_OWNER);
  if (!owner) {
    err(L"\"" + a[0] + L"\" has no owner");
    return kNotMet;
  }
  if (a[1] == L"close") return PostMessageW(owner, WM_SYSCOMMAND, SC_CLOSE, 0) ? kOk : kNotMet;
  if (a[1] != L"activate") {
    err(L"owner: close or activate, not \"" + a[1] + L"\"");
    return kUsage;
  }
  // The owner in front hands the keyboard on to the main window; what is in front a moment later
  // is printed, whether or not that came about.
  bring_to_front(owner, h);
  Sleep(300);
  out(text_of(GetForegroundWindow()));
  return kOk;
}

// Whether the window's thread takes a message within a second.
int cmd_answers(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &result)) {
    err(L"\"" + a[0] + L"\" did not answer within 1 s");
    return kNotMet;
  }
  return kOk;
}

int cmd_work_area(const Args&) {
  RECT r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  out(rect_text(r));
  return kOk;
}

int cmd_move_to(const Args& a) {
  SetCursorPos(_wtoi(a[0].c_str()), _wtoi(a[1].c_str()));
  return kOk;
}

WORD virtual_key(const std::wstring& name) {
  struct Named {
    const wchar_t* name;
    WORD vk;
  };
  static constexpr Named kKeys[] = {
      {L"alt", VK_MENU},      {L"ctrl", VK_CONTROL}, {L"shift", VK_SHIFT}, {L"space", VK_SPACE}, {L"enter", VK_RETURN},
      {L"escape", VK_ESCAPE}, {L"esc", VK_ESCAPE},   {L"tab", VK_TAB},     {L"down", VK_DOWN},   {L"up", VK_UP},
  };
  for (const Named& k : kKeys)
    if (name == k.name) return k.vk;
  if (name.size() >= 2 && name[0] == L'f' && is_number(name.substr(1))) {
    int n = _wtoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<WORD>(VK_F1 + n - 1);
  }
  // "numpad1": the digit on the numeric keypad; "1" is the one in the top row.
  if (name.size() == 7 && name.rfind(L"numpad", 0) == 0 && iswdigit(name[6]))
    return static_cast<WORD>(VK_NUMPAD0 + (name[6] - L'0'));
  if (name.size() == 1 && iswalnum(name[0])) return static_cast<WORD>(towupper(name[0]));
  return 0;
}

// time: 0 lets the system stamp the event, as it does a real key's.
void key_event(WORD vk, bool up, DWORD time) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.ki.time = time;
  SendInput(1, &in, sizeof in);
  Sleep(40);
}

// Windows lets a process make a window the foreground one only on its terms (SetForegroundWindow):
// no menu open, the foreground not locked, and the caller the foreground process, one it started
// or the one that received the last input event, or else the foreground lock timed out. The
// driver, started by a test runner, may be none of these, and keys it then typed would go to
// whatever window is in front. So after a plain call, the call after an Alt press and release
// through SendInput (the last input is then the driver's, and Alt lifts the lock:
// LockSetForegroundWindow), then the call with this thread's input attached to the foreground
// window's thread, whose input state it then shares. True once `front` is the foreground window.
void set_foreground(HWND window) { SetForegroundWindow(window); }

void set_foreground_after_alt(HWND window) {
  key_event(VK_MENU, false, 0);
  key_event(VK_MENU, true, 0);
  SetForegroundWindow(window);
}

void set_foreground_attached(HWND window) {
  const DWORD mine = GetCurrentThreadId();
  const DWORD theirs = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const bool attached = theirs != 0 && theirs != mine && AttachThreadInput(mine, theirs, TRUE);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(mine, theirs, FALSE);
}

bool bring_to_front(HWND window, HWND front) {
  using Way = void (*)(HWND);
  static constexpr Way kWays[] = {set_foreground, set_foreground_after_alt, set_foreground_attached};
  for (Way way : kWays) {
    way(window);
    if (poll(500, [&] { return GetForegroundWindow() == front; })) return true;
  }
  return false;
}

std::wstring foreground_text() {
  HWND front = GetForegroundWindow();
  wchar_t cls[64] = {};
  GetClassNameW(front, cls, 64);
  return front ? L"\"" + text_of(front) + L"\" (" + cls + L")" : L"no window";
}

// "alt+f4": every key goes down in order, then up in reverse, like fingers would.
int press_keys(const Args& a, DWORD time) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  std::vector<WORD> keys;
  for (size_t start = 0; start <= a[1].size();) {
    size_t plus = a[1].find(L'+', start);
    std::wstring name = a[1].substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
    WORD vk = virtual_key(name);
    if (!vk) {
      err(L"unknown key \"" + name + L"\"");
      return kUsage;
    }
    keys.push_back(vk);
    if (plus == std::wstring::npos) break;
    start = plus + 1;
  }
  if (!bring_to_front(h, h)) {
    err(L"\"" + a[0] + L"\" is not in front, " + foreground_text() + L" is: no key sent");
    return kNotMet;
  }
  for (WORD vk : keys) key_event(vk, false, time);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) key_event(*it, true, time);
  return kOk;
}

int cmd_key(const Args& a) { return press_keys(a, 0); }

// What another program can claim: input stamped later than now, and a message to a child whose
// parameter holds such a time.
int cmd_key_ahead(const Args& a) { return press_keys(a, GetTickCount() + to_ms(a[2])); }

int cmd_post_ahead(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  HWND c = child_with_text(h, a[1]);
  if (!c) return kNotMet;
  return PostMessageW(c, to_ms(a[2]), GetTickCount() + to_ms(a[3]), 0) ? kOk : kNotMet;
}

bool write_all(HANDLE f, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(f, data, size, &written, nullptr) && written == size;
}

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

void print_children(const wchar_t* tag, HWND top) {
  for (HWND c : children_of(top)) out(std::wstring(tag) + L"\t" + text_of(c));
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

// COM for this thread while a command talks to the program's accessible objects.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

struct AccessibleRef {
  IAccessible* p = nullptr;
  ~AccessibleRef() {
    if (p) p->Release();
  }
};

// The child id that names the object itself rather than one of its children.
VARIANT SelfChild() {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// One of IAccessible's string getters for the object itself; empty when it has none.
using StringGetter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR*);
std::wstring string_of(IAccessible* acc, StringGetter getter) {
  const VARIANT self = SelfChild();
  BSTR text = nullptr;
  const HRESULT hr = (acc->*getter)(self, &text);
  std::wstring s = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return s;
}

// The client object of the window (empty key) or of the child found as child-text finds it.
bool client_object(const Args& a, AccessibleRef& acc) {
  HWND h = require_top(a[0]);
  if (!h) return false;
  HWND target = a[1].empty() ? h : child_by_key(h, a[1]);
  if (!target) {
    err(L"no child \"" + a[1] + L"\"");
    return false;
  }
  const HRESULT hr = AccessibleObjectFromWindow(target, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                reinterpret_cast<void**>(&acc.p));
  if (FAILED(hr) || !acc.p) {
    err(L"AccessibleObjectFromWindow failed: " + std::to_wstring(static_cast<long>(hr)));
    return false;
  }
  return true;
}

// What a screen reader reads of the object: one "key=value" line per property, empty when the
// object has none.
int cmd_acc(const Args& a) {
  const ComScope com;
  AccessibleRef acc;
  if (!client_object(a, acc)) return kNotMet;
  const VARIANT self = SelfChild();
  VARIANT role{}, state{};
  const HRESULT role_hr = acc.p->get_accRole(self, &role);
  out(L"role=" + (SUCCEEDED(role_hr) && role.vt == VT_I4 ? std::to_wstring(role.lVal) : L""));
  out(L"name=" + string_of(acc.p, &IAccessible::get_accName));
  out(L"description=" + string_of(acc.p, &IAccessible::get_accDescription));
  out(L"value=" + string_of(acc.p, &IAccessible::get_accValue));
  out(L"action=" + string_of(acc.p, &IAccessible::get_accDefaultAction));
  out(L"shortcut=" + string_of(acc.p, &IAccessible::get_accKeyboardShortcut));
  const HRESULT state_hr = acc.p->get_accState(self, &state);
  out(L"state=" + (SUCCEEDED(state_hr) && state.vt == VT_I4 ? std::to_wstring(state.lVal) : L""));
  return kOk;
}

// The object's default action, as a screen reader's "activate" runs it.
int cmd_acc_do(const Args& a) {
  const ComScope com;
  AccessibleRef acc;
  if (!client_object(a, acc)) return kNotMet;
  const VARIANT self = SelfChild();
  const HRESULT hr = acc.p->accDoDefaultAction(self);
  if (FAILED(hr)) {
    err(L"accDoDefaultAction failed: " + std::to_wstring(static_cast<long>(hr)));
    return kNotMet;
  }
  return kOk;
}

// A screen reader that already holds the object (from an earlier focus or hover) and activates
// it later: prints "holding" once it has the object, runs the default action once the signal
// file exists, and returns when the program has answered the call.
int cmd_acc_do_later(const Args& a) {
  const ComScope com;
  AccessibleRef acc;
  if (!client_object(a, acc)) return kNotMet;
  out(L"holding");
  const std::wstring& signal = a[2];
  if (!poll(to_ms(a[3]), [&] { return GetFileAttributesW(signal.c_str()) != INVALID_FILE_ATTRIBUTES; })) {
    err(L"no signal file " + signal);
    return kNotMet;
  }
  const HRESULT hr = acc.p->accDoDefaultAction(SelfChild());
  if (FAILED(hr)) {
    err(L"accDoDefaultAction failed: " + std::to_wstring(static_cast<long>(hr)));
    return kNotMet;
  }
  return kOk;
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

struct Command {
  const wchar_t* name;
  size_t argc;
  int (*run)(const Args&);
  const wchar_t* usage;
};

constexpr Command kCommands[] = {
    {L"wait-window", 2, cmd_wait_window, L"TITLE TIMEOUT_MS   prints the outer rect"},
    {L"window-rect", 1, cmd_window_rect, L"TITLE"},
    {L"wait-gone", 2, cmd_wait_gone, L"TITLE TIMEOUT_MS"},
    {L"children", 1, cmd_children, L"TITLE   index, screen rect and text of each descendant"},
    {L"child-text", 2, cmd_child_text, L"TITLE INDEX|PREFIX"},
    {L"wait-child-text", 3, cmd_wait_child_text, L"TITLE SUBSTRING TIMEOUT_MS"},
    {L"click-child", 2, cmd_click_child, L"TITLE CHILD_TEXT   prints X Y and the UNIX time of the release"},
    {L"click-at", 3, cmd_click_at, L"TITLE X Y   relative to the window's outer top-left"},
    {L"hover", 3, cmd_hover, L"TITLE CHILD_TEXT SHOT.bmp   ms to the tooltip, ms it showed, its text"},
    {L"wait-popup", 3, cmd_wait_popup, L"TITLE CLASS TIMEOUT_MS   a visible window of the class, e.g. #32768 (menu)"},
    {L"drag", 5, cmd_drag, L"TITLE X Y DX DY   press at X Y of the window, move by DX DY, release"},
    {L"owner", 2, cmd_owner, L"TITLE close|activate   the task bar's close, or its click on the button"},
    {L"answers", 1, cmd_answers, L"TITLE   the window's thread takes a message within 1 s"},
    {L"work-area", 0, cmd_work_area, L""},
    {L"move-to", 2, cmd_move_to, L"X Y   screen coordinates"},
    {L"key", 2, cmd_key, L"TITLE KEYS   e.g. alt+f4, 1, numpad2"},
    {L"key-ahead", 3, cmd_key_ahead, L"TITLE KEYS MS   the keys, stamped MS after now"},
    {L"post-ahead", 4, cmd_post_ahead, L"TITLE CHILD_TEXT MESSAGE MS   posts MESSAGE, wParam the tick MS after now"},
    {L"screenshot", 1, cmd_screenshot, L"FILE.bmp"},
    {L"screenshot-window", 2, cmd_screenshot_window, L"FILE.bmp TITLE   child texts before and after"},
    {L"syscolor", 1, cmd_syscolor, L"btnface|btnshadow|window|windowtext"},
    {L"acc", 2, cmd_acc,
     L"TITLE INDEX|PREFIX   role, name, description, value, default action, shortcut, state (\"\" for the window)"},
    {L"acc-do", 2, cmd_acc_do, L"TITLE INDEX|PREFIX   runs the object's default action"},
    {L"acc-do-later", 4, cmd_acc_do_later,
     L"TITLE INDEX|PREFIX SIGNAL_FILE TIMEOUT_MS   holds the object, runs its default action once the file exists"},
    {L"boxes", 4, cmd_boxes, L"SHOT.bmp \"L T R B\" FONT_HEIGHT dark|light   missing-glyph boxes of Arial bold there"},
    {L"ink-span", 3, cmd_ink_span, L"SHOT.bmp \"L T R B\" dark|light   first and last column with text"},
    {L"text-width", 2, cmd_text_width, L"FONT_HEIGHT TEXT   Arial bold: width with the fallback faces, width alone"},
};

int usage() {
  for (const Command& c : kCommands) err(std::wstring(L"usage: sd_driver ") + c.name + L" " + c.usage);
  return kUsage;
}

// Every rect the driver prints, every point it clicks and every screen shot it takes is in the
// screen's own pixels, as the program, which is DPI aware, lays itself out. A DPI-unaware process
// gets other windows' rects, the screen's size and its input points scaled to 96 dpi (Windows
// virtualizes them, so does Wine 10; Wine 8 does not), and a screen shot of a corner only.
// Per-monitor awareness where the system has it (Windows 10 1703), the system DPI's otherwise.
void SeeScreenPixels() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
  const auto set_context =
      platform::FindExport<SetContext>(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext");
  if (!set_context || !set_context(per_monitor_v2)) SetProcessDPIAware();
}

}  // namespace

int main() {
  SeeScreenPixels();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return usage();
  Args args(argv + 2, argv + argc);
  std::wstring name = argv[1];
  LocalFree(argv);
  for (const Command& c : kCommands)
    if (name == c.name) return args.size() == c.argc ? c.run(args) : usage();
  return usage();
}
