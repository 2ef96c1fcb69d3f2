// The one 0-to-1 stepper behind the caption, the caption buttons and the big buttons' fade.
#include "controls/transition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace controls {
namespace {

using std::chrono::milliseconds;

const Transition::Time kStart = TransitionClock::time_point{} + std::chrono::hours(1);

Transition::Time At(int ms) { return kStart + milliseconds(ms); }

struct Look {
  int ms;  // when the owner looks, from kStart
  int step;
  bool running;
};

// Each look in turn at one transition, which was aimed at `on` at kStart.
void ExpectLooks(Transition& t, const std::vector<Look>& looks) {
  for (const Look& look : looks) {
    EXPECT_EQ(t.Advance(At(look.ms)), look.running) << "at " << look.ms << " ms";
    EXPECT_EQ(t.Step(), look.step) << "at " << look.ms << " ms";
  }
}

TEST(Transition, MovesOneStepPerPeriodOfTimeToEachEnd) {
  const struct {
    const char* name;
    milliseconds period;
    std::vector<Look> on, off;
  } cases[] = {
      {"the buttons' 20 ms",
       kButtonFadeStep,
       {{0, 0, true}, {19, 0, true}, {20, 1, true}, {41, 2, true}, {60, 3, true}, {99, 4, true}, {100, 5, false}},
       {{0, 5, true}, {20, 4, true}, {80, 1, true}, {100, 0, false}, {500, 0, false}}},
      {"the frame's 25 ms",
       kFrameTransitionStep,
       {{24, 0, true}, {25, 1, true}, {124, 4, true}, {125, 5, false}},
       {{49, 4, true}, {50, 3, true}, {125, 0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Transition t(c.period);
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(t.Factor(), 0.0);
    EXPECT_TRUE(t.SetTarget(true, kStart));
    ExpectLooks(t, c.on);
    EXPECT_EQ(t.Factor(), 1.0);
    EXPECT_EQ(t.Alpha(), 255);
    EXPECT_FALSE(t.SetTarget(true, At(1000))) << "already there: no steps due";

    Transition back(c.period, true);
    EXPECT_TRUE(back.SetTarget(false, kStart));
    ExpectLooks(back, c.off);
    EXPECT_EQ(back.Factor(), 0.0);
    EXPECT_EQ(back.Alpha(), 0);
  }
}

// WM_TIMER comes late on a busy thread and, at the system's clock resolution, seldom: the steps
// follow the clock, not the count of ticks.
TEST(Transition, ALateLookSkipsStepsInsteadOfSlowingTheChange) {
  Transition t(kButtonFadeStep);
  t.SetTarget(true, kStart);
  ExpectLooks(t, {{31, 1, true}, {70, 3, true}, {94, 4, true}, {250, 5, false}});
  Transition once(kButtonFadeStep);
  once.SetTarget(true, kStart);
  ExpectLooks(once, {{100, 5, false}});
}

TEST(Transition, TurnsBackFromTheStepShownAtTheTimeItTurns) {
  Transition t(kButtonFadeStep);
  t.SetTarget(true, kStart);
  t.Advance(At(45));
  EXPECT_DOUBLE_EQ(t.Factor(), 0.4);
  EXPECT_EQ(t.Alpha(), 102);
  EXPECT_TRUE(t.SetTarget(false, At(50)));
  ExpectLooks(t, {{69, 2, true}, {70, 1, true}, {90, 0, false}});
}

TEST(Transition, AimingAgainAtTheSameLookKeepsTheStepsTimes) {
  Transition t(kButtonFadeStep);
  t.SetTarget(true, kStart);
  EXPECT_TRUE(t.SetTarget(true, At(50)));
  ExpectLooks(t, {{60, 3, true}, {100, 5, false}});
}

TEST(Transition, JumpLandsWithoutSteps) {
  Transition t(kButtonFadeStep, true);
  EXPECT_EQ(t.Factor(), 1.0);
  EXPECT_FALSE(t.Running());
  t.SetTarget(false, kStart);
  t.Advance(At(20));
  t.Jump(true);
  EXPECT_EQ(t.Step(), Transition::kSteps);
  EXPECT_FALSE(t.Running());
  EXPECT_FALSE(t.Advance(At(40)));
  EXPECT_EQ(t.Step(), Transition::kSteps) << "a look after the jump stays there";
}

}  // namespace
}  // namespace controls
