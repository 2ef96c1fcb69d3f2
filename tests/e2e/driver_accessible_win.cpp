// sd_driver as a screen reader: a client of the program's accessible objects from another
// process, through oleacc and COM, as Narrator, NVDA and JAWS are.
#include <windows.h>

#include <ole2.h>
#include <oleacc.h>

#include <string>

#include "tests/e2e/driver_win.h"

namespace driver {
namespace {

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

}  // namespace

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

}  // namespace driver
