/*
 * Holds the progress gauge's state and derives from it the percentage, text and fill width a view
 * needs. Setters store first and then call the observer, if one is attached, so it can read the
 * new state from inside the callback.
 */
#include "controls/gauge.h"

#include <utility>

#include "controls/gauge_math.h"

namespace controls {

TbsSkinGauge::TbsSkinGauge(std::string progressText) : progressText_(std::move(progressText)) {}

void TbsSkinGauge::RepaintNow() {
  if (observer_) observer_->RepaintNow();
}

void TbsSkinGauge::SetProgressText(std::string text) {
  // Compared before the move, after which text no longer has a dependable value.
  const bool changed = text != progressText_;
  progressText_ = std::move(text);
  if (changed && observer_) observer_->ProgressTextChanged();
  RepaintNow();
}

void TbsSkinGauge::SetMaxValue(int32_t n) {
  maxValue_ = n;
  // Lowering the maximum from 100 to 40 takes a value of 70 to 40, covered by the single repaint
  // below.
  if (value_ > n) value_ = n;
  RepaintNow();
}

void TbsSkinGauge::SetValue(int32_t v) {
  const int32_t clamped = v > maxValue_ ? maxValue_ : v < minValue_ ? minValue_ : v;
  if (clamped == value_) return;
  value_ = clamped;
  if (observer_) observer_->RepaintAtNextPass();
}

void TbsSkinGauge::SetShowProgressText(bool show) {
  showProgressText_ = show;
  RepaintNow();
}

void TbsSkinGauge::SetShowPercent(bool show) {
  showPercent_ = show;
  RepaintNow();
}

int64_t TbsSkinGauge::Percent() const { return GaugePercent(value_, minValue_, maxValue_); }

std::string TbsSkinGauge::DisplayText() const {
  std::string text;
  if (showProgressText_) text = progressText_;
  if (showPercent_) {
    text += std::to_string(Percent());
    text += '%';
  }
  return text;
}

int64_t TbsSkinGauge::FillWidth(int32_t controlWidth) const {
  // Two pixels go to the outline: a control 102 wide at half progress fills 50.
  return GaugeFillWidth(value_, minValue_, maxValue_, controlWidth > 2 ? controlWidth - 2 : 0);
}

}  // namespace controls
