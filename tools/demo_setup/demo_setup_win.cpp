// A stand-in "setup program" for the demo and the end-to-end tests. SetupDownload only
// downloads and opens it; this exe proves it was started by leaving "<own path>.started"
// (its file name and process id) and then shows a small window for a few seconds.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

struct Product {
  const wchar_t* name_part;  // found in the exe's own file name
  const wchar_t* korean;
  const wchar_t* english;
};

// product_for takes the first entry that matches, so the order decides when a name holds both
// parts. The parts must be lower case, as the name is lowered before the search.
constexpr Product kProducts[] = {
    {L"nomik", L"Nomik 3.0 데모 설치 프로그램", L"Nomik 3.0 demo setup"},
    {L"orvane", L"Orvane/Professional 데모 설치 프로그램", L"Orvane/Professional demo setup"},
};
constexpr Product kUnknown{L"", L"데모 설치 프로그램", L"demo setup"};

constexpr int kWidth = 420;
constexpr int kHeight = 130;
constexpr UINT_PTR kQuitTimer = 1;

// Closes its handle on destruction. CreateFileW reports failure as INVALID_HANDLE_VALUE, not null,
// so the checks compare with that.
class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class Font {
 public:
  explicit Font(HFONT f) : f_(f) {}
  ~Font() {
    if (f_) DeleteObject(f_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  HFONT get() const { return f_; }

 private:
  HFONT f_;
};

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  // When the path does not fit, GetModuleFileNameW returns the buffer's size, so only a smaller
  // result is complete. Otherwise the buffer doubles, from 260 to 520 and on.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring file_name_of(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

const Product& product_for(const std::wstring& file_name) {
  std::wstring name = lower(file_name);
  for (const Product& p : kProducts)
    if (name.find(p.name_part) != std::wstring::npos) return p;
  return kUnknown;
}

std::string utf8(const std::wstring& w) {
  // The first call only measures the bytes, the second fills the string. The length is passed in,
  // so no terminating NUL is counted.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Written to a temporary name and renamed, so a test polling for the marker never reads it half done.
bool write_marker(const std::wstring& exe_path) {
  std::wstring marker = exe_path + L".started";
  std::wstring temp = marker + L".tmp";
  std::string text = utf8(file_name_of(exe_path)) + "\r\n" + std::to_string(GetCurrentProcessId()) + "\r\n";
  {
    // Opened without sharing, the file must be closed before the rename below; the inner scope
    // sees to that.
    File f(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!f.ok() || !WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
      return false;
  }
  return MoveFileExW(temp.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Tests shorten the window's life through SD_DEMO_SECONDS so it does not cover later scenarios.
UINT shown_milliseconds() {
  wchar_t buf[16] = {};
  // Takes whole seconds from 0 to 600: 2 gives 2000 ms, while 601, a negative number or no
  // variable gives 4000.
  if (GetEnvironmentVariableW(L"SD_DEMO_SECONDS", buf, 16) > 0) {
    long s = wcstol(buf, nullptr, 10);
    if (s >= 0 && s <= 600) return static_cast<UINT>(s * 1000);
  }
  return 4000;
}

// Lives in wWinMain while the window keeps only a pointer to it, so it must outlast the window.
// product points to one of the constants above.
struct WindowState {
  const Product* product;
  std::wstring path;
};

void paint(HWND hwnd, const WindowState& st) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  Font font(CreateFontW(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
  HGDIOBJ old = SelectObject(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  std::wstring text = std::wstring(st.product->korean) + L"\n" + st.product->english + L" started\n" + st.path;
  InflateRect(&rc, -10, -10);
  DrawTextW(dc, text.c_str(), -1, &rc, DT_LEFT | DT_WORDBREAK | DT_PATH_ELLIPSIS);
  // The font must be out of the device context before Font's destructor deletes it at the end of
  // paint.
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The state pointer given to CreateWindowExW is stored on the window here. Messages that arrive
  // earlier see null, which only the WM_PAINT case would dereference.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* st = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT:
      paint(hwnd, *st);
      return 0;
    case WM_TIMER:
      // Destroying the window leads to WM_DESTROY, whose PostQuitMessage ends the loop in
      // wWinMain. Closing it by hand gets there through DefWindowProcW.
      if (wp == kQuitTimer) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Bottom-right of the work area, away from the centred SetupDownload window in screenshots.
HWND create_window(HINSTANCE inst, WindowState& st) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"SdDemoSetup";
  RegisterClassW(&wc);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area ending at 1920 by 1040, the window's corner is at 1920 - 420 - 8 = 1492 and
  // 1040 - 130 - 8 = 902.
  return CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, st.product->korean,
                         WS_CAPTION | WS_SYSMENU | WS_VISIBLE, work.right - kWidth - 8, work.bottom - kHeight - 8,
                         kWidth, kHeight, nullptr, nullptr, inst, &st);
}

}  // namespace

// Setup programs have long loaded DLLs by bare name, so that one planted beside them is loaded
// first; this stand-in does so too, for one that Windows maps from nowhere else first: msimg32
// is no KnownDLL, and nothing loaded before it imports it. The end-to-end planted-DLL scenario
// counts on it to show that its planted copies are live.
void load_like_a_setup_program() { LoadLibraryW(L"msimg32.dll"); }

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  load_like_a_setup_program();
  WindowState st{nullptr, own_path()};
  st.product = &product_for(file_name_of(st.path));
  if (!write_marker(st.path)) return 2;
  HWND hwnd = create_window(inst, st);
  if (!hwnd) return 3;
  SetTimer(hwnd, kQuitTimer, shown_milliseconds(), nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
