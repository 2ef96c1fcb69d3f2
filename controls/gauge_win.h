// The gauge as a Win32 child window bound to a TbsSkinGauge, and its painting on its own so
// tests can check pixels without a screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "controls/accessible_win.h"
#include "controls/fallback_font_win.h"
#include "controls/gauge.h"
#include "controls/gdi_win.h"
#include "controls/window_win.h"

namespace controls {

// Everything one paint depends on: equal looks paint identical pixels.
struct GaugeLook {
  int width = 0;
  int height = 0;
  int64_t fillWidth = 0;
  std::wstring text;
  COLORREF background = 0;  // COLOR_WINDOW
  COLORREF outline = 0;     // COLOR_BTNSHADOW
  COLORREF textColor = 0;   // COLOR_WINDOWTEXT
  bool operator==(const GaugeLook&) const = default;
};

GaugeLook GaugeLookOf(const TbsSkinGauge& gauge, int width, int height, std::wstring text);
GaugeLook GaugeLookOf(const TbsSkinGauge& gauge, int width, int height);

FallbackFont CreateGaugeFont();

// Paints look at (0,0) of dc, nothing outside look.width x look.height.
void PaintGauge(HDC dc, const GaugeLook& look, const FallbackFont& font);

// To assistive technology the gauge is a progress bar: its name is the status text it shows, its
// value the percentage ("50%"); each change raises the name or value change event, and a new
// status text is a polite live region's change, read out wherever the reader is.
class GaugeWindow final : private GaugeObserver, private AccessibleSource {
 public:
  GaugeWindow();
  ~GaugeWindow();
  GaugeWindow(const GaugeWindow&) = delete;
  GaugeWindow& operator=(const GaugeWindow&) = delete;

  // A visible child of parent; binds model to this window until the window goes away.
  bool Create(HWND parent, int x, int y, int width, int height, TbsSkinGauge& model, int id = 0);
  HWND Hwnd() const { return window_.Hwnd(); }

 private:
  struct Buffer;
  friend struct GaugeProbe;  // what tests and benchmarks read (tests/support/gauge_probe_win.h)

  friend LRESULT CALLBACK ForwardToMember<GaugeWindow>(HWND, UINT, WPARAM, LPARAM);
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  void Present(HDC dc, bool whole);
  GaugeLook CurrentLook() const;
  void SyncWindowText();
  void SyncAccessibleValue();

  void RepaintAtNextPass() override;
  void RepaintNow() override;
  void ProgressTextChanged() override;

  AccessibleFacts Facts() const override;

  TbsSkinGauge* model_ = nullptr;
  FallbackFont font_;
  std::unique_ptr<Buffer> buffer_;
  std::string shownUtf8_;  // the displayed text as last set as the window text
  std::wstring shownText_;
  int renders_ = 0;  // times a new look was drawn; a repaint of an unchanged look only copies
  int64_t announcedPercent_ = 0;
  AccessibleServer accessible_{*this};
  ControlWindow window_;  // last: see ControlWindow
};

}  // namespace controls
