// What a screen reader gets of a window: its client object through oleacc, and the facts it
// reads from it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

#include <string>
#include <utility>

namespace sdtest {

class ClientObject {
 public:
  explicit ClientObject(HWND hwnd) {
    hr_ = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                     reinterpret_cast<void**>(&acc_));
  }
  ~ClientObject() {
    if (acc_) acc_->Release();
  }
  ClientObject(const ClientObject&) = delete;
  ClientObject& operator=(const ClientObject&) = delete;

  bool Ok() const { return SUCCEEDED(hr_) && acc_; }
  IAccessible* operator->() const { return acc_; }

  static VARIANT Self() {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
  }
  LONG Role() const {
    VARIANT role{};
    return SUCCEEDED(acc_->get_accRole(Self(), &role)) && role.vt == VT_I4 ? role.lVal : -1;
  }
  LONG State() const {
    VARIANT state{};
    return SUCCEEDED(acc_->get_accState(Self(), &state)) && state.vt == VT_I4 ? state.lVal : -1;
  }
  // The text and whether the object said it has one (S_OK rather than S_FALSE or an error).
  std::pair<std::wstring, HRESULT> Text(HRESULT (STDMETHODCALLTYPE IAccessible::*getter)(VARIANT, BSTR*)) const {
    BSTR text = nullptr;
    const HRESULT hr = (acc_->*getter)(Self(), &text);
    std::wstring s = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return {s, hr};
  }

 private:
  IAccessible* acc_ = nullptr;
  HRESULT hr_ = E_FAIL;
};

}  // namespace sdtest
