#include <benchmark/benchmark.h>

#include <cstdint>

#include "controls/gauge.h"
#include "controls/gauge_math.h"
#include "platform/message_pump.h"

namespace {

struct CountingView final : controls::GaugeObserver {
  int64_t dueRepaints = 0;
  void RepaintAtNextPass() override { ++dueRepaints; }
  void RepaintNow() override {}
  void ProgressTextChanged() override {}
};

void BM_GaugePercent(benchmark::State& state) {
  int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(controls::GaugePercent(v, 0, 7'340'033));
    // Steps by 32768 and wraps from 8,355,840 to 0, giving 256 inputs. Those from 225 * 32768 =
    // 7,372,800 up lie above the maximum, so out-of-range values are timed too.
    v = (v + 32768) & 0x7fffff;
  }
}
BENCHMARK(BM_GaugePercent);

void BM_GaugeFillWidth(benchmark::State& state) {
  int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(controls::GaugeFillWidth(v, 0, 7'340'033, 653));
    v = (v + 32768) & 0x7fffff;
  }
}
BENCHMARK(BM_GaugeFillWidth);

void BM_DisplayText(benchmark::State& state) {
  controls::TbsSkinGauge g("1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...");  // the window's idle text
  g.SetMaxValue(7'340'033);
  g.SetValue(2'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(g.DisplayText());
}
BENCHMARK(BM_DisplayText);

// One progress notification as the main window handles it: a value, then a pump pass.
void BM_Notification(benchmark::State& state) {
  controls::TbsSkinGauge g;
  CountingView view;
  g.SetObserver(&view);
  g.SetMaxValue(1 << 30);
  int32_t v = 0;
  for (auto _ : state) {
    v += 32768;
    if (v < g.MaxValue()) g.SetValue(v);
    platform::ProcessMessages();
  }
  state.counters["due_repaints"] = static_cast<double>(view.dueRepaints);
}
BENCHMARK(BM_Notification);

}  // namespace
