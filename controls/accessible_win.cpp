#include "controls/accessible_win.h"

#include <versionhelpers.h>

#include <exception>
#include <new>
#include <utility>

#include "platform/system_library_win.h"

namespace controls {
namespace {

// Neither is in the headers the cross compiler has; both are fixed by the published interfaces.
constexpr CLSID kClsidAccPropServices{0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIidAccPropServices{0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
// UI Automation's LiveSetting property, and its value "polite".
constexpr GUID kLiveSettingProperty{0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLiveSettingPolite = 1;
// EVENT_OBJECT_LIVEREGIONCHANGED, which the headers give only to programs for Windows 8 and later.
constexpr DWORD kEventLiveRegionChanged = 0x8019;

// The functions the objects need, loaded at the first request from an assistive technology
// and kept: clients may call into the objects for as long as the process lives.
struct ComFunctions {
  decltype(&::LresultFromObject) LresultFromObject = nullptr;
  decltype(&::CreateStdAccessibleObject) CreateStdAccessibleObject = nullptr;
  decltype(&::CoInitializeEx) CoInitializeEx = nullptr;
  decltype(&::CoDisconnectObject) CoDisconnectObject = nullptr;
  decltype(&::CoCreateInstance) CoCreateInstance = nullptr;
  decltype(&::SysAllocStringLen) SysAllocStringLen = nullptr;

  bool Complete() const {
    return LresultFromObject && CreateStdAccessibleObject && CoInitializeEx && CoDisconnectObject && CoCreateInstance &&
           SysAllocStringLen;
  }
};

ComFunctions LoadComFunctions() {
  using platform::FindExport;
  const HMODULE oleacc = platform::SystemLibrary::Load(L"oleacc.dll").KeepForProcess();
  const HMODULE ole32 = platform::SystemLibrary::Load(L"ole32.dll").KeepForProcess();
  const HMODULE oleaut32 = platform::SystemLibrary::Load(L"oleaut32.dll").KeepForProcess();
  ComFunctions f;
  f.LresultFromObject = FindExport<decltype(f.LresultFromObject)>(oleacc, "LresultFromObject");
  f.CreateStdAccessibleObject = FindExport<decltype(f.CreateStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
  f.CoInitializeEx = FindExport<decltype(f.CoInitializeEx)>(ole32, "CoInitializeEx");
  f.CoDisconnectObject = FindExport<decltype(f.CoDisconnectObject)>(ole32, "CoDisconnectObject");
  f.CoCreateInstance = FindExport<decltype(f.CoCreateInstance)>(ole32, "CoCreateInstance");
  f.SysAllocStringLen = FindExport<decltype(f.SysAllocStringLen)>(oleaut32, "SysAllocStringLen");
  return f;
}

// Null when a library or an export is missing, or the thread cannot serve COM objects. The
// window's thread serves them from its message loop: a single-threaded apartment, entered at
// the first request and kept for the thread's life, since clients may hold objects until the
// process ends.
const ComFunctions* Com() {
  static const ComFunctions* const com = []() -> const ComFunctions* {
    static const ComFunctions f = LoadComFunctions();
    if (!f.Complete()) return nullptr;
    const HRESULT joined = f.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Already in the multithreaded apartment: COM works, only the threading differs.
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) return nullptr;
    return &f;
  }();
  return com;
}

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// S_FALSE and no string for an empty text, as IAccessible's getters report a missing property.
HRESULT AnswerString(const std::wstring& text, BSTR* out, HRESULT whenEmpty) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return whenEmpty;
  *out = Com()->SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// No exception may cross back into COM's frames.
template <class F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// The system's annotation service; null where it cannot be made.
ComOwner<IAccPropServices> AccPropServices() {
  void* services = nullptr;
  if (FAILED(Com()->CoCreateInstance(kClsidAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIidAccPropServices,
                                     &services)))
    return nullptr;
  return ComOwner<IAccPropServices>(static_cast<IAccPropServices*>(services));
}

bool HasLiveRegions() {
  static const bool has = IsWindows8OrGreater();
  return has;
}

}  // namespace

// The control's client object: its own facts for CHILDID_SELF, the standard object's answer for
// the rest. Every interface it hands out is its own, so each one leads back to it (COM's rule of
// identity), and marshaling sees this object, never the standard one. The controls have no
// children, so there is nothing to enumerate (no IEnumVARIANT).
class AccessibleServer::Object final : public IAccessible, public IOleWindow {
 public:
  Object(AccessibleSource& source, ComOwner<IAccessible>&& standard, HWND hwnd)
      : source_(&source), standard_(std::move(standard)), hwnd_(hwnd) {}

  // The one IUnknown that every interface of the object leads to.
  IUnknown* Identity() { return static_cast<IAccessible*>(this); }

  void Disconnect() {
    source_ = nullptr;
    standard_.reset();
    Com()->CoDisconnectObject(Identity(), 0);
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == __uuidof(IOleWindow)) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleWindow: how oleacc (WindowFromAccessibleObject) and UI Automation find the window.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = source_ ? hwnd_ : nullptr;
    return source_ ? S_OK : RPC_E_DISCONNECTED;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IDispatch: clients of IAccessible call its methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: the control's facts.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accName, child, name);
    return Facts([&](const AccessibleFacts& f) { return AnswerString(f.name, name, S_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accDescription, child, description);
    return Facts([&](const AccessibleFacts& f) { return AnswerString(f.description, description, S_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accValue, child, value);
    return Facts([&](const AccessibleFacts& f) { return AnswerString(f.value, value, DISP_E_MEMBERNOTFOUND); });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accRole, child, role);
    if (!role) return E_POINTER;
    return Facts([&](const AccessibleFacts& f) {
      role->vt = VT_I4;
      role->lVal = f.role;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT hr = Standard(&IAccessible::get_accState, child, state);
    if (FAILED(hr) || !IsSelf(child) || state->vt != VT_I4) return hr;
    return Facts([&](const AccessibleFacts& f) {
      if (!f.focusable) state->lVal &= ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
      return hr;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accKeyboardShortcut, child, shortcut);
    return Facts([&](const AccessibleFacts& f) { return AnswerString(f.keyboardShortcut, shortcut, S_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!IsSelf(child)) return Standard(&IAccessible::get_accDefaultAction, child, action);
    return Facts([&](const AccessibleFacts& f) { return AnswerString(f.defaultAction, action, S_FALSE); });
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!IsSelf(child)) return Standard(&IAccessible::accDoDefaultAction, child);
    return Facts([&](const AccessibleFacts& f) {
      if (f.defaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
      source_->DoDefaultAction();
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  // IAccessible: the standard object's answers.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return Standard(&IAccessible::get_accParent, parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return Standard(&IAccessible::get_accChildCount, count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return Standard(&IAccessible::get_accChild, child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return Standard(&IAccessible::get_accHelp, child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return Standard(&IAccessible::get_accHelpTopic, file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    return Standard(&IAccessible::get_accFocus, focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return Standard(&IAccessible::get_accSelection, selection);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return Standard(&IAccessible::accSelect, flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    return Standard(&IAccessible::accLocation, left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return Standard(&IAccessible::accNavigate, direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return Standard(&IAccessible::accHitTest, x, y, child);
  }

 private:
  ~Object() = default;

  template <class Method, class... Args>
  HRESULT Standard(Method method, Args... args) {
    if (!standard_) return RPC_E_DISCONNECTED;
    return (standard_.get()->*method)(args...);
  }

  template <class F>
  HRESULT Facts(F&& answer) {
    if (!source_) return RPC_E_DISCONNECTED;
    return Guarded([&] { return answer(source_->Facts()); });
  }

  LONG refs_ = 1;
  AccessibleSource* source_;  // null once the control's window is gone
  ComOwner<IAccessible> standard_;
  HWND hwnd_;
};

// Out of line, like the destructor: both need the whole Object for its owner.
AccessibleServer::AccessibleServer(AccessibleSource& source) : source_(source) {}

AccessibleServer::~AccessibleServer() { Disconnect(); }

void AccessibleServer::Disconnect() {
  if (!object_) return;
  object_->Disconnect();
  object_.reset();
}

bool AccessibleServer::HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_GETOBJECT: {
      // Compared as a DWORD: on 64-bit Windows lParam arrives sign-extended or not.
      if (static_cast<DWORD>(lp) != static_cast<DWORD>(OBJID_CLIENT)) return false;
      const ComFunctions* com = Com();
      if (!com) return false;
      if (!object_) {
        void* standard = nullptr;
        if (FAILED(com->CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), &standard))) return false;
        ComOwner<IAccessible> owned(static_cast<IAccessible*>(standard));
        // Taken by reference: when the allocation fails, owned still releases the standard object.
        object_.reset(new (std::nothrow) Object(source_, std::move(owned), hwnd));
        if (!object_) return false;
      }
      if (liveRegion_ && !annotated_ && HasLiveRegions()) {
        // Annotated before the object is handed out, so the first client already sees it.
        if (const ComOwner<IAccPropServices> services = AccPropServices()) {
          VARIANT polite{};
          polite.vt = VT_I4;
          polite.lVal = kLiveSettingPolite;
          annotated_ = SUCCEEDED(services->SetHwndProp(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                       kLiveSettingProperty, polite));
        }
      }
      result = com->LresultFromObject(__uuidof(IAccessible), wp, object_->Identity());
      return true;
    }
    case WM_DESTROY:
      // Annotations are kept per window by the system; they come off while the window exists.
      if (annotated_) {
        if (const ComOwner<IAccPropServices> services = AccPropServices())
          services->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &kLiveSettingProperty, 1);
        annotated_ = false;
      }
      return false;
    case WM_NCDESTROY:
      Disconnect();
      return false;
  }
  return false;
}

void NotifyAccessible(HWND hwnd, DWORD event) { NotifyWinEvent(event, hwnd, OBJID_CLIENT, CHILDID_SELF); }

void NotifyLiveRegionChanged(HWND hwnd) {
  if (HasLiveRegions()) NotifyAccessible(hwnd, kEventLiveRegionChanged);
}

}  // namespace controls
