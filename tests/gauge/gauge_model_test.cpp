#include "controls/gauge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace controls {
namespace {

constexpr char kInitialText[] = "1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다...";

// Records what the gauge asks of its view, in order: repaint at the next 'P'ass, 'R'epaint now,
// 'T'ext.
struct Recorder final : GaugeObserver {
  std::string calls;
  void RepaintAtNextPass() override { calls += 'P'; }
  void RepaintNow() override { calls += 'R'; }
  void ProgressTextChanged() override { calls += 'T'; }
};

TEST(TbsSkinGauge, StartsAtItsInitialValues) {
  EXPECT_EQ(TbsSkinGauge().ProgressText(), "");
  const TbsSkinGauge g(kInitialText);
  EXPECT_EQ(g.MinValue(), 0);
  EXPECT_EQ(g.MaxValue(), 100);
  EXPECT_EQ(g.Value(), 0);
  EXPECT_EQ(g.ProgressText(), kInitialText);
  EXPECT_TRUE(g.ShowProgressText());
  EXPECT_TRUE(g.ShowPercent());
  EXPECT_FALSE(g.Vertical());
  EXPECT_EQ(g.DisplayText(), std::string(kInitialText) + "0%");
  EXPECT_EQ(g.FillWidth(655), 0);
}

enum class Op { Max, Value };

// One setter call and the state it must leave.
struct Step {
  Op op;
  int32_t arg;
  int32_t max, value;  // afterwards
  // Null marks an unused slot, while "" is a real expectation: the call must stay silent.
  const char* calls;
};

struct SetterCase {
  const char* name;
  // Rows with fewer than four steps leave the rest zero-initialised, so their calls pointer is
  // null and ends the row.
  Step steps[4];
};

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

TEST(TbsSkinGauge, SetterRules) {
  const SetterCase cases[] = {
      {"value within range is stored and repaints at the next pass",
       {{Op::Value, 37, 100, 37, "P"}, {Op::Value, 100, 100, 100, "P"}, {Op::Value, 0, 100, 0, "P"}}},
      {"unchanged value does nothing",
       {{Op::Value, 0, 100, 0, ""}, {Op::Value, 5, 100, 5, "P"}, {Op::Value, 5, 100, 5, ""}}},
      {"above max takes max", {{Op::Value, 101, 100, 100, "P"}, {Op::Value, kMax32, 100, 100, ""}}},
      {"below min takes min",
       {{Op::Value, 5, 100, 5, "P"}, {Op::Value, -1, 100, 0, "P"}, {Op::Value, kMin32, 100, 0, ""}}},
      {"max repaints at once, also when unchanged", {{Op::Max, 100, 100, 0, "R"}, {Op::Max, 4096, 4096, 0, "R"}}},
      {"max below value pulls it down",
       {{Op::Value, 80, 100, 80, "P"}, {Op::Max, 50, 50, 50, "R"}, {Op::Max, 80, 80, 50, "R"}}},
      {"max 0: every value clamps to 0",
       {{Op::Max, 0, 0, 0, "R"}, {Op::Value, 1000, 0, 0, ""}, {Op::Value, -3, 0, 0, ""}}},
      {"negative max is not compared with min",
       {{Op::Max, -5, -5, -5, "R"},
        {Op::Value, 0, -5, -5, ""},
        {Op::Value, 3, -5, -5, ""},
        {Op::Value, -9, -5, 0, "P"}}},  // below the maximum, so the minimum wins
      {"a raised max leaves a value below min alone",
       {{Op::Max, -5, -5, -5, "R"}, {Op::Max, 10, 10, -5, "R"}, {Op::Value, 4, 10, 4, "P"}}},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    TbsSkinGauge g;
    Recorder view;
    g.SetObserver(&view);
    for (const Step& s : c.steps) {
      if (!s.calls) break;
      view.calls.clear();
      if (s.op == Op::Max)
        g.SetMaxValue(s.arg);
      else
        g.SetValue(s.arg);
      EXPECT_EQ(g.MaxValue(), s.max) << "arg " << s.arg;
      EXPECT_EQ(g.Value(), s.value) << "arg " << s.arg;
      EXPECT_EQ(g.MinValue(), 0);
      EXPECT_EQ(view.calls, s.calls) << "arg " << s.arg;
    }
  }
}

TEST(TbsSkinGauge, ProgressTextRepaintsAtOnceAndAnnouncesOnlyAChange) {
  TbsSkinGauge g;
  Recorder view;
  g.SetObserver(&view);
  g.SetProgressText(" 파일 다운로드중...");
  // The changed text is announced before the repaint; setting the same text again repaints without
  // announcing it.
  EXPECT_EQ(view.calls, "TR");
  EXPECT_EQ(g.ProgressText(), " 파일 다운로드중...");
  view.calls.clear();
  g.SetProgressText(" 파일 다운로드중...");
  EXPECT_EQ(view.calls, "R");
  g.SetObserver(nullptr);
  g.SetProgressText("");  // no observer: nothing to call
  // Still the "R" of the call before: the detached recorder got nothing new.
  EXPECT_EQ(view.calls, "R");
}

// The percentage is truncated after a rounded division and multiplication, so 53 of 100 shows 52%
// and 59 shows 58%. A zero range shows 0%.
TEST(TbsSkinGauge, DisplayText) {
  struct Case {
    const char* text;
    bool showText, showPercent;
    int32_t max, value;
    const char* shown;
  } const cases[] = {
      {" 파일 다운로드중...", true, true, 100, 37, " 파일 다운로드중...37%"},
      {" 파일 다운로드중...", true, true, 100, 53, " 파일 다운로드중...52%"},
      {"abc", true, true, 3, 1, "abc33%"},
      {"abc", false, true, 100, 59, "58%"},
      {"abc", true, false, 100, 59, "abc"},
      {"", true, true, 0, 0, "0%"},
      {"abc", false, false, 100, 10, ""},
      {"x", true, true, -5, 0, "x100%"},
  };
  for (const Case& c : cases) {
    TbsSkinGauge g;
    g.SetProgressText(c.text);
    g.SetShowProgressText(c.showText);
    g.SetShowPercent(c.showPercent);
    // The maximum goes first because SetValue clamps to the one in force. With -5 the value 0
    // becomes -5, and -5 / -5 shows 100%.
    g.SetMaxValue(c.max);
    g.SetValue(c.value);
    EXPECT_EQ(g.DisplayText(), c.shown);
  }
}

TEST(TbsSkinGauge, FillWidthUsesTheBarInsideTheOutline) {
  TbsSkinGauge g;
  g.SetMaxValue(3);
  g.SetValue(1);
  // The outline takes a pixel on each side: 655 leaves 653, and a third of that is 217.67, cut to
  // 217.
  EXPECT_EQ(g.FillWidth(655), 217);
  // A third of 657 is exactly 219, but the double nearest 1/3 lies just below it, so the product
  // truncates to 218.
  EXPECT_EQ(g.FillWidth(659), 218);
  // With two pixels or fewer there is no room inside the outline, and the width must not go
  // negative.
  EXPECT_EQ(g.FillWidth(2), 0);
  EXPECT_EQ(g.FillWidth(0), 0);
  // Pulls the value 1 down to -1 as well, so the quotient is 1 and the bar is full.
  g.SetMaxValue(-1);
  EXPECT_EQ(g.FillWidth(655), 653);
}

}  // namespace
}  // namespace controls
