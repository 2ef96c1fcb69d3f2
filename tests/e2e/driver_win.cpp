// sd_driver: runs under Wine beside the program under test and acts like a user: finds
// windows by their text, clicks with real mouse input, presses keys, reads child texts and
// takes screenshots. One command per run; results go to stdout as UTF-8, the exit code says
// whether the command's condition held (0), did not hold or timed out (1), or was misused (2).
// Here: finding the program's windows and reading them, and the command table.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_library_win.h"
#include "platform/wide_win.h"
#include "tests/e2e/driver_win.h"

namespace driver {
namespace {

constexpr DWORD kPollMs = 50;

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

BOOL CALLBACK collect_child(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

}  // namespace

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

HWND find_top(const std::wstring& title) {
  TopSearch s{&title, nullptr};
  EnumWindows(match_top, reinterpret_cast<LPARAM>(&s));
  return s.found;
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

DWORD process_of(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

namespace {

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

}  // namespace

// A visible top-level window of that class belonging to the process: its tooltip, its menu.
HWND visible_popup_of(DWORD pid, const wchar_t* cls) {
  ClassSearch search{pid, cls, nullptr};
  EnumWindows(match_class, reinterpret_cast<LPARAM>(&search));
  return search.found;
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

// Whether the window's thread takes a message within 5 s: a thread that runs its messages does
// on a loaded machine too, one that does not (during a whole transfer) does not.
int cmd_answers(const Args& a) {
  HWND h = require_top(a[0]);
  if (!h) return kNotMet;
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result)) {
    err(L"\"" + a[0] + L"\" did not answer within 5 s");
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

namespace {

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
    {L"answers", 1, cmd_answers, L"TITLE   the window's thread takes a message within 5 s"},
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
}  // namespace driver

int main() {
  driver::SeeScreenPixels();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return driver::usage();
  driver::Args args(argv + 2, argv + argc);
  std::wstring name = argv[1];
  LocalFree(argv);
  for (const driver::Command& c : driver::kCommands)
    if (name == c.name) return args.size() == c.argc ? c.run(args) : driver::usage();
  return driver::usage();
}
