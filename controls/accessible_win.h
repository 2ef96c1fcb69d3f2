// Microsoft Active Accessibility for the skinned controls, which Narrator, NVDA and JAWS read and
// UI Automation bridges. Each control answers WM_GETOBJECT with an object of its own that tells
// its role, name, description, value and default action, and leaves everything else (place,
// parent, children, state, hit testing) to the system's standard object for the window. oleacc,
// ole32 and oleaut32 are loaded from the system directory when an assistive technology first
// asks, never before.
#pragma once

#include <windows.h>
// The roles and events' names; after windows.h, which leaves OLE out (WIN32_LEAN_AND_MEAN).
#include <ole2.h>
#include <oleacc.h>

#include <string>

#include "controls/com_win.h"

namespace controls {

struct AccessibleFacts {
  LONG role = 0;                  // ROLE_SYSTEM_...
  std::wstring name;              // empty: no name of its own
  std::wstring description;       // empty: none
  std::wstring value;             // empty: none
  std::wstring defaultAction;     // empty: none
  std::wstring keyboardShortcut;  // empty: none
  bool focusable = true;          // false: the standard object's focusable state is taken off
};

class AccessibleSource {
 public:
  virtual AccessibleFacts Facts() const = 0;
  // Asked by a client, which waits for the answer; an action that takes long (a transfer) must
  // be started from the message loop, not run here.
  virtual void DoDefaultAction() {}

 protected:
  ~AccessibleSource() = default;
};

// One per control window. The control's window procedure passes every message through HandleMessage
// first; it answers WM_GETOBJECT for the window's client object and lets go of the object when
// the window is destroyed. Clients may keep the object longer: it then answers that it has been
// disconnected.
class AccessibleServer {
 public:
  explicit AccessibleServer(AccessibleSource& source);
  ~AccessibleServer();
  AccessibleServer(const AccessibleServer&) = delete;
  AccessibleServer& operator=(const AccessibleServer&) = delete;

  // True when the message is answered and result holds the answer.
  bool HandleMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

  // The control's changes of text are to be read out even where the reader is not looking
  // (UI Automation's live setting "polite"); takes effect where Windows has live regions.
  void MarkAsLiveRegion() { liveRegion_ = true; }

 private:
  class Object;
  void Disconnect();

  AccessibleSource& source_;
  ComOwner<Object> object_;
  bool liveRegion_ = false;
  bool annotated_ = false;
};

// Tells listening clients that a fact of the window's client object changed
// (EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, ...).
void NotifyAccessible(HWND hwnd, DWORD event);
// EVENT_OBJECT_LIVEREGIONCHANGED, on the Windows versions that have it (8 and later).
void NotifyLiveRegionChanged(HWND hwnd);

}  // namespace controls
