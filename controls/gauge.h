// The progress gauge's state and rules, free of Win32: a view (the window in gauge_win.h, or
// a test) attaches as the observer and does the repainting the setters ask for.
#pragma once

#include <cstdint>
#include <string>

namespace controls {

class GaugeObserver {
 public:
  virtual void RepaintAtNextPass() = 0;    // repaint when window events next run
  virtual void RepaintNow() = 0;           // repaint before the setter returns
  virtual void ProgressTextChanged() = 0;  // the status line differs: announce it

 protected:
  ~GaugeObserver() = default;
};

class TbsSkinGauge {
 public:
  // The status text it starts with, UTF-8; the window that holds the gauge chooses it.
  explicit TbsSkinGauge(std::string progressText = {});
  TbsSkinGauge(const TbsSkinGauge&) = delete;
  TbsSkinGauge& operator=(const TbsSkinGauge&) = delete;

  int32_t MinValue() const { return minValue_; }
  int32_t MaxValue() const { return maxValue_; }
  int32_t Value() const { return value_; }
  const std::string& ProgressText() const { return progressText_; }  // UTF-8
  bool ShowProgressText() const { return showProgressText_; }
  bool ShowPercent() const { return showPercent_; }
  bool Vertical() const { return false; }  // the bar always fills left to right

  // Stores the text and repaints at once; an observer hears of it only when it differs.
  void SetProgressText(std::string text);
  // Stores n, pulls Value down to it when above, repaints at once. n is not compared with
  // MinValue, so a negative maximum leaves Value below MinValue (a full bar, 100%).
  void SetMaxValue(int32_t n);
  // Above MaxValue takes MaxValue, else below MinValue takes MinValue. Only a changed value is
  // stored and asks for a repaint, which waits for the next pass of window events.
  void SetValue(int32_t v);
  void SetShowProgressText(bool show);
  void SetShowPercent(bool show);

  int64_t Percent() const;
  // ProgressText (if shown), then the percentage's digits and "%" (if shown). UTF-8.
  std::string DisplayText() const;
  // Width of the filled part for a control controlWidth pixels wide (outline included).
  int64_t FillWidth(int32_t controlWidth) const;

  // One observer at a time; nullptr detaches. The gauge does not own it.
  void SetObserver(GaugeObserver* observer) { observer_ = observer; }
  GaugeObserver* Observer() const { return observer_; }

 private:
  void RepaintNow();

  int32_t minValue_ = 0;
  int32_t maxValue_ = 100;
  int32_t value_ = 0;
  std::string progressText_;
  bool showProgressText_ = true;
  bool showPercent_ = true;
  GaugeObserver* observer_ = nullptr;
};

}  // namespace controls
