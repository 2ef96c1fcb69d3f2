#include "controls/gauge_win.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "controls/gauge_math.h"
#include "platform/message_pump.h"
#include "platform/wide_win.h"

namespace controls {
namespace {

constexpr wchar_t kClassName[] = L"SetupDownloadGauge";

void DrawCentredText(HDC dc, const GaugeLook& look, const FallbackFont& font) {
  const SIZE extent = font.Extent(dc, look.text);
  const TextOrigin at = GaugeTextOrigin(look.width, look.height, extent.cx, extent.cy, skin::kGaugeFont.height);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.textColor);
  // Cut at the control's edges, no ellipsis.
  const RECT clip{0, 0, look.width, look.height};
  font.Draw(dc, at.left, at.top, look.text, &clip);
}

}  // namespace

GaugeLook GaugeLookOf(const TbsSkinGauge& gauge, int width, int height, std::wstring text) {
  GaugeLook look;
  look.width = width;
  look.height = height;
  look.fillWidth = gauge.FillWidth(width);
  look.text = std::move(text);
  look.background = GetSysColor(COLOR_WINDOW);
  look.outline = GetSysColor(COLOR_BTNSHADOW);
  look.textColor = GetSysColor(COLOR_WINDOWTEXT);
  return look;
}

GaugeLook GaugeLookOf(const TbsSkinGauge& gauge, int width, int height) {
  return GaugeLookOf(gauge, width, height, platform::Widen(gauge.DisplayText()));
}

FallbackFont CreateGaugeFont() {
  return FallbackFont(skin::kGaugeFont.face, skin::kGaugeFont.height, skin::kGaugeFont.bold);
}

void PaintGauge(HDC dc, const GaugeLook& look, const FallbackFont& font) {
  if (look.width <= 0 || look.height <= 0) return;
  const RECT whole{0, 0, look.width, look.height};
  Fill(dc, whole, look.background);
  Frame(dc, whole, look.outline);
  const int64_t fill = std::min<int64_t>(look.fillWidth, look.width - 1);
  if (fill > 0 && look.height > 2) Fill(dc, {1, 1, 1 + static_cast<int>(fill), look.height - 1}, Ref(skin::kGaugeFill));
  if (!look.text.empty()) DrawCentredText(dc, look, font);
}

// The window's off-screen bitmaps, kept between paints at the client's size: the canvas the
// window shows, and the two looks a transfer moves between, each drawn whole once per text: the
// bar empty and the bar full. A step's look is the full one left of its fill's edge and the
// empty one right of it, which are the pixels PaintGauge draws for it (what the text puts on a
// pixel depends only on what is under it): copying rows where a paint would lay the text out
// again.
struct GaugeWindow::Buffer {
  Buffer(HDC reference, int w, int h)
      : canvas(reference, w, h), empty(reference, w, h), full(reference, w, h), width(w), height(h) {}
  bool Ok() const { return canvas.Ok() && empty.Ok() && full.Ok(); }
  bool Fits(const GaugeLook& look) const { return look.width == width && look.height == height; }
  std::pair<int, int> Update(const GaugeLook& look, const FallbackFont& font);

  PixelBitmap canvas;
  PixelBitmap empty;
  PixelBitmap full;
  GaugeLook shown;  // what the canvas holds; width 0 before the first update
  int width;
  int height;
};

namespace {

// The column where a look's bar ends: left of it the full layer, from it on the empty one.
int BarEdge(const GaugeLook& look) {
  return 1 + static_cast<int>(std::clamp<int64_t>(look.fillWidth, 0, look.width - 1));
}

// Looks that differ at most in their fill share the two layers.
bool SameLayers(const GaugeLook& a, GaugeLook b) {
  b.fillWidth = a.fillWidth;
  return a == b;
}

}  // namespace

// Brings the canvas to look and returns the columns that changed, none when it shows look
// already: the layers are drawn again for a new text, colour or size, and then every column is
// put together anew; otherwise only the columns between the two looks' bar edges differ.
std::pair<int, int> GaugeWindow::Buffer::Update(const GaugeLook& look, const FallbackFont& font) {
  int left = 0;
  int right = width;
  if (SameLayers(shown, look)) {
    std::tie(left, right) = std::minmax(BarEdge(shown), BarEdge(look));
  } else {
    GaugeLook bare = look;
    bare.fillWidth = 0;
    PaintGauge(empty.Get(), bare, font);
    bare.fillWidth = bare.width - 1;  // the widest fill PaintGauge draws
    PaintGauge(full.Get(), bare, font);
    GdiFlush();
  }
  const int split = std::clamp(BarEdge(look), left, right);
  for (int y = 0; y < height; ++y) {
    std::copy(full.Row(y) + left, full.Row(y) + split, canvas.Row(y) + left);
    std::copy(empty.Row(y) + split, empty.Row(y) + right, canvas.Row(y) + split);
  }
  shown = look;
  return {left, right};
}

GaugeWindow::GaugeWindow() = default;

GaugeWindow::~GaugeWindow() = default;

bool GaugeWindow::Create(HWND parent, int x, int y, int width, int height, TbsSkinGauge& model, int id) {
  static const ATOM atom = RegisterControlClass(kClassName, 0, ForwardToMember<GaugeWindow>);
  if (!atom || Hwnd()) return false;
  font_ = CreateGaugeFont();
  model_ = &model;
  shownUtf8_ = model.DisplayText();
  shownText_ = platform::Widen(shownUtf8_);
  CreateWindowExW(0, kClassName, shownText_.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height,
                  parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this);
  if (!Hwnd()) {
    model_ = nullptr;
    return false;
  }
  model.SetObserver(this);
  announcedPercent_ = model.Percent();
  accessible_.MarkAsLiveRegion();
  return true;
}

LRESULT GaugeWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (LRESULT answer = 0; accessible_.HandleMessage(Hwnd(), msg, wp, lp, answer)) return answer;
  switch (msg) {
    case WM_PAINT:
      if (const PaintScope paint(Hwnd()); paint.Dc()) Present(paint.Dc(), true);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_SIZE:
      InvalidateRect(Hwnd(), nullptr, FALSE);
      return 0;
    case WM_NCDESTROY:
      if (model_ && model_->Observer() == this) model_->SetObserver(nullptr);
      model_ = nullptr;
      platform::WithdrawPassWork(this);
      buffer_.reset();
      [[fallthrough]];
    default:
      return DefWindowProcW(Hwnd(), msg, wp, lp);
  }
}

GaugeLook GaugeWindow::CurrentLook() const {
  RECT client{};
  GetClientRect(Hwnd(), &client);
  return GaugeLookOf(*model_, client.right, client.bottom, shownText_);
}

// The window text is the displayed text, for whoever reads windows' texts; the accessible value
// is the percentage alone, shown or not.
void GaugeWindow::SyncWindowText() {
  std::string text = model_->DisplayText();
  if (text != shownUtf8_) {
    shownUtf8_ = std::move(text);
    shownText_ = platform::Widen(shownUtf8_);
    SetWindowTextW(Hwnd(), shownText_.c_str());
  }
  SyncAccessibleValue();
}

void GaugeWindow::SyncAccessibleValue() {
  const int64_t percent = model_->Percent();
  if (percent == announcedPercent_) return;
  announcedPercent_ = percent;
  NotifyAccessible(Hwnd(), EVENT_OBJECT_VALUECHANGE);
}

AccessibleFacts GaugeWindow::Facts() const {
  AccessibleFacts facts;
  facts.role = ROLE_SYSTEM_PROGRESSBAR;
  if (model_) {
    if (model_->ShowProgressText()) facts.name = platform::Widen(model_->ProgressText());
    facts.value = std::to_wstring(model_->Percent()) + L"%";
  }
  facts.focusable = false;
  return facts;
}

// Brings the window up to the current look: the canvas is brought to it, then copied onto dc,
// whole for a paint the system asked for; a due repaint copies only the columns that changed,
// since the window shows what was copied before (a part the system has invalidated since gets
// its WM_PAINT). A WM_PAINT that came first has shown the current look already, and then a due
// repaint copies nothing.
void GaugeWindow::Present(HDC dc, bool whole) {
  const GaugeLook look = CurrentLook();
  if (!buffer_ || !buffer_->Fits(look)) {
    buffer_.reset();
    if (look.width > 0 && look.height > 0) buffer_ = std::make_unique<Buffer>(dc, look.width, look.height);
    if (buffer_ && !buffer_->Ok()) buffer_.reset();
  }
  if (!buffer_) {
    // No bitmap to keep: paint straight onto the window rather than leave the gauge blank.
    PaintGauge(dc, look, font_);
    ++renders_;
    return;
  }
  auto [left, right] = buffer_->Update(look, font_);
  if (left < right) ++renders_;
  if (whole) {
    left = 0;
    right = look.width;
  }
  if (left < right) BitBlt(dc, left, 0, right - left, look.height, buffer_->canvas.Get(), left, 0, SRCCOPY);
}

void GaugeWindow::RepaintAtNextPass() {
  if (!Hwnd()) return;
  // Only the value has changed since the last sync, so the text can only have changed with
  // the percentage.
  if (model_->Percent() != announcedPercent_) SyncWindowText();
  // Most progress steps move neither the percentage nor a pixel of the bar; under Wine a
  // repaint costs more than the receive it reports, so those steps paint nothing. Asking again
  // while the repaint is due changes nothing.
  if (buffer_ && buffer_->shown.text == shownText_ && model_->FillWidth(buffer_->width) == buffer_->shown.fillWidth)
    return;
  platform::RunAtNextPass(this, [](void* self) {
    auto& gauge = *static_cast<GaugeWindow*>(self);
    if (const ClientDc dc(gauge.Hwnd()); dc.Get()) gauge.Present(dc.Get(), false);
  });
}

void GaugeWindow::RepaintNow() {
  if (!Hwnd()) return;
  SyncWindowText();
  RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void GaugeWindow::ProgressTextChanged() {
  if (!Hwnd()) return;
  SyncWindowText();
  NotifyAccessible(Hwnd(), EVENT_OBJECT_NAMECHANGE);
  NotifyLiveRegionChanged(Hwnd());
}

}  // namespace controls
