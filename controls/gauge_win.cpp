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

std::vector<uint32_t> RenderGauge(const TbsSkinGauge& gauge, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const ScreenDc screen;
  const PixelBitmap canvas(screen.Get(), width, height);
  const FallbackFont font = CreateGaugeFont();
  if (!canvas.Ok() || !font) return {};
  PaintGauge(canvas.Get(), GaugeLookOf(gauge, width, height), font);
  GdiFlush();
  std::vector<uint32_t> pixels(canvas.Row(0), canvas.Row(height));
  for (uint32_t& p : pixels) p &= 0x00ffffffu;
  return pixels;
}

// The window's off-screen bitmap, kept between paints at the client's size, and the two looks a
// transfer moves between, each drawn whole once per text: the bar empty and the bar full. A
// step's look is the full one left of its fill's edge and the empty one right of it, which are
// the pixels PaintGauge draws for it (what the text puts on a pixel depends only on what is under
// it): copying rows where a paint would lay the text out again.
struct GaugeWindow::Buffer {
  Buffer(HDC reference, int w, int h)
      : canvas(reference, w, h), empty(reference, w, h), full(reference, w, h), width(w), height(h) {}
  bool Ok() const { return canvas.Ok() && empty.Ok() && full.Ok(); }
  PixelBitmap canvas;
  PixelBitmap empty;
  PixelBitmap full;
  GaugeLook layers;  // the look the layers were drawn for, with no fill; width 0 before the first
  int width;
  int height;
};

namespace {

// The column where a look's bar ends: left of it the full layer, from it on the empty one.
int BarEdge(const GaugeLook& look) {
  return 1 + static_cast<int>(std::clamp<int64_t>(look.fillWidth, 0, look.width - 1));
}

}  // namespace

// Brings the canvas from painted_ to look and returns the columns that changed: the layers are
// drawn again when their text or colours are not look's, and then every column is put together
// anew; otherwise only the columns between the two looks' bar edges differ.
std::pair<int, int> GaugeWindow::Render(const GaugeLook& look) {
  Buffer& b = *buffer_;
  GaugeLook bare = look;
  bare.fillWidth = 0;
  auto [left, right] = std::minmax({BarEdge(painted_), BarEdge(look)});
  // New layers, or a canvas that holds nothing yet: every column.
  if (bare != b.layers || painted_.width != look.width) {
    PaintGauge(b.empty.Get(), bare, font_);
    GaugeLook filled = bare;
    filled.fillWidth = bare.width - 1;  // the widest fill PaintGauge draws
    PaintGauge(b.full.Get(), filled, font_);
    GdiFlush();
    b.layers = std::move(bare);
    left = 0;
    right = b.width;
  }
  const int split = std::clamp(BarEdge(look), left, right);
  for (int y = 0; y < b.height; ++y) {
    std::copy(b.full.Row(y) + left, b.full.Row(y) + split, b.canvas.Row(y) + left);
    std::copy(b.empty.Row(y) + split, b.empty.Row(y) + right, b.canvas.Row(y) + split);
  }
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
      OnPaint();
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

void GaugeWindow::OnPaint() {
  const PaintScope paint(Hwnd());
  if (paint.Dc()) Present(paint.Dc(), true);
}

// A WM_PAINT that came first has shown the current look already, and then this copies nothing.
void GaugeWindow::PaintDue() {
  if (!buffer_) {
    // Not painted yet: the system's first paint draws the current look.
    InvalidateRect(Hwnd(), nullptr, FALSE);
    return;
  }
  const ClientDc dc(Hwnd());
  if (dc.Get()) Present(dc.Get(), false);
}

// Brings the window up to the current look: the off-screen bitmap is redrawn when the look has
// changed, then copied onto dc, whole for a paint the system asked for; a due repaint copies only
// the columns that changed, since the window shows what was painted before (a part the system
// has invalidated since gets its WM_PAINT).
void GaugeWindow::Present(HDC dc, bool whole) {
  GaugeLook look = CurrentLook();
  if (!buffer_ || buffer_->width != look.width || buffer_->height != look.height) {
    buffer_.reset();
    if (look.width > 0 && look.height > 0) buffer_ = std::make_unique<Buffer>(dc, look.width, look.height);
    painted_ = {};
    whole = true;
  }
  if (!buffer_ || !buffer_->Ok()) {
    // No bitmap to keep: paint straight onto the screen rather than leave the gauge blank.
    buffer_.reset();
    PaintGauge(dc, look, font_);
    ++renders_;
    return;
  }
  int left = 0;
  int right = buffer_->width;
  if (look != painted_) {
    const auto changed = Render(look);
    if (!whole) std::tie(left, right) = changed;
    painted_ = std::move(look);
    ++renders_;
  } else if (!whole) {
    return;
  }
  BitBlt(dc, left, 0, right - left, buffer_->height, buffer_->canvas.Get(), left, 0, SRCCOPY);
}

void GaugeWindow::Invalidate() {
  if (!Hwnd()) return;
  // Only the value has changed since the last sync, so the text can only have changed with
  // the percentage.
  if (model_->Percent() != announcedPercent_) SyncWindowText();
  // Most progress steps move neither the percentage nor a pixel of the bar; under Wine a
  // repaint costs more than the receive it reports, so those steps paint nothing. Asking again
  // while the repaint is due changes nothing.
  if (buffer_ && painted_.text == shownText_ && model_->FillWidth(painted_.width) == painted_.fillWidth) return;
  platform::RunAtNextPass(this, [](void* self) { static_cast<GaugeWindow*>(self)->PaintDue(); });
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
