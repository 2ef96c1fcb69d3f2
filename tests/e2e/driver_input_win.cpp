// sd_driver's real input: clicks, a hover, drags and keys, given as a hand gives them, and the
// task bar's doings with the program's button.
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/e2e/driver_win.h"

namespace driver {
namespace {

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

// A tooltip keeps its tip text behind WM_GETTEXT rather than as its window text.
std::wstring sent_text_of(HWND h) {
  wchar_t buf[256] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &copied);
  return buf;
}

// Milliseconds from the performance counter: GetTickCount may step in 16 ms ticks.
double precise_ms() {
  LARGE_INTEGER now, rate;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&rate);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(rate.QuadPart);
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

}  // namespace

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

int cmd_move_to(const Args& a) {
  SetCursorPos(_wtoi(a[0].c_str()), _wtoi(a[1].c_str()));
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

}  // namespace driver
