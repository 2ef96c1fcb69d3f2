// Stands in for the system's annotation service (CLSID_AccPropServices) in this thread's
// apartment while it lives, and records what the code under test annotates: Wine's service
// refuses SetHwndProp (E_NOTIMPL), and on Windows an annotation is read only by UI Automation.
// COM must be initialised on the thread first.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

#include <vector>

namespace sdtest {

// Class factory and service in one object. Once registered, a request to COM for the service's
// class reaches CreateInstance, which hands out this same object, so the annotations of all its
// users end up in the two vectors below.
class RecordedAnnotations final : public IClassFactory, public IAccPropServices {
 public:
  // One SetHwndProp call. The VARIANT is copied member by member, which is enough for a plain
  // number such as VT_I4; a string or an interface in it would still belong to the caller.
  struct Set {
    HWND hwnd;
    DWORD object, child;
    GUID property;
    VARIANT value;
  };
  // One ClearHwndProps call, with the property list copied because the array belongs to the
  // caller.
  struct Cleared {
    HWND hwnd;
    DWORD object, child;
    std::vector<GUID> properties;
  };
  std::vector<Set> sets;
  std::vector<Cleared> clears;

  RecordedAnnotations() {
    // REGCLS_MULTIPLEUSE lets one registration serve repeated requests. The cast picks one of the
    // two IUnknown bases, since a direct conversion would be ambiguous.
    registered_ = SUCCEEDED(CoRegisterClassObject(CLSID_AccPropServices, static_cast<IClassFactory*>(this),
                                                  CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
  }
  ~RecordedAnnotations() {
    // The cookie means something only after a successful registration.
    if (registered_) CoRevokeClassObject(cookie_);
  }
  // COM holds this object's address, and a copy would revoke the same cookie a second time.
  RecordedAnnotations(const RecordedAnnotations&) = delete;
  RecordedAnnotations& operator=(const RecordedAnnotations&) = delete;
  // False when COM refused the registration, in which case nothing will be recorded; check it
  // before running the code under test.
  bool Ok() const { return registered_; }

  // One object, owned by the test: the counts are not kept.
  HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the same base each time, as COM compares objects by that pointer.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) *out = static_cast<IClassFactory*>(this);
    if (iid == IID_IAccPropServices) *out = static_cast<IAccPropServices*>(this);
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Constant non-zero counts: a user's last Release destroys nothing, so the object has to outlive
  // the pointers it handed out.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }

  HRESULT WINAPI CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    // Creates nothing: the caller gets another pointer to this object. Aggregation is refused, as
    // there is no inner object to give.
    return outer ? CLASS_E_NOAGGREGATION : QueryInterface(iid, out);
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }

  HRESULT WINAPI SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property, VARIANT value) override {
    sets.push_back({hwnd, object, child, property, value});
    return S_OK;
  }
  HRESULT WINAPI ClearHwndProps(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* properties,
                                int count) override {
    // Copies count entries from the array; a count of 0 records an empty list.
    clears.push_back({hwnd, object, child, std::vector<GUID>(properties, properties + count)});
    return S_OK;
  }

  // The rest of the service is not what the program uses.
  HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHwndPropStr(HWND, DWORD, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override { return E_NOTIMPL; }

 private:
  DWORD cookie_ = 0;
  bool registered_ = false;
};

}  // namespace sdtest
