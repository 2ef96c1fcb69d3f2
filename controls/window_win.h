// The window plumbing the controls and the main window share: their class, the window a control
// owns, and their window procedure, which is also the program's exception barrier.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace controls {

std::wstring WindowText(HWND hwnd);

// For the calling module, with the arrow cursor. Each control keeps the atom in a static so
// its class is registered once.
ATOM RegisterControlClass(const wchar_t* name, UINT style, WNDPROC proc);

// The answer to a message whose handler threw: the system's default one (DefWindowProc answers
// every message validly, and validates a paint, so a failing WM_PAINT does not come back at
// once), with the reason sent to a debugger. Never throws.
LRESULT AnswerFailedMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, const char* reason) noexcept;

// The window of one control (or of the main window): made by the control with CreateWindowEx in
// a class whose procedure is ForwardToMember<Control>, the control passed as the last argument,
// and destroyed with the control. The control holds it as its last member, so that it goes
// first: DestroyWindow still sends WM_DESTROY and WM_NCDESTROY to the control, which needs the
// rest of its members then. (As a base class it would be destroyed after them.)
class ControlWindow {
 public:
  ControlWindow() = default;
  ~ControlWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  // From WM_NCCREATE until WM_NCDESTROY; null before and after.
  HWND Hwnd() const { return hwnd_; }

 private:
  template <class T>
  friend LRESULT CALLBACK ForwardToMember(HWND, UINT, WPARAM, LPARAM);

  HWND hwnd_ = nullptr;
};

// The window procedure of a control class T: the T passed as CreateWindowEx's last argument
// gets its window at WM_NCCREATE in its ControlWindow window_ and every message in
// T::WndProc; after WM_NCDESTROY the window no longer reaches it. T befriends this to keep
// both private.
//
// Every window whose messages run the program's code has this procedure (the application window's
// own, ui/Forms_win.cpp, throws nothing, and the lookup's message window, platform/socket_win.cpp,
// has the system's), so this is where the system enters that code (clicks, notifications,
// painting, timers) and the one exception barrier: an exception must not cross back into the
// system's frames, which on 64-bit Windows may swallow it half-way or end the process, and which
// mingw's unwinder cannot pass at all.
template <class T>
LRESULT CALLBACK ForwardToMember(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->window_.hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  try {
    result = self->WndProc(msg, wp, lp);
  } catch (const std::exception& failure) {
    result = AnswerFailedMessage(hwnd, msg, wp, lp, failure.what());
  } catch (...) {
    result = AnswerFailedMessage(hwnd, msg, wp, lp, "an exception of unknown type");
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->window_.hwnd_ = nullptr;
  }
  return result;
}

}  // namespace controls
