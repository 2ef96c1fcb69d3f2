// The one 0-to-1 stepper behind the caption, the caption buttons and the big buttons' fade.
#include "controls/transition.h"

#include <gtest/gtest.h>

#include <vector>

namespace controls {
namespace {

// The factors a run of ticks passes through; the last tick is the one that says "no more".
std::vector<double> TickUntilDone(Transition& t) {
  std::vector<double> factors;
  for (bool more = true; more && factors.size() < 10;) {
    more = t.Tick();
    factors.push_back(t.Factor());
  }
  return factors;
}

TEST(Transition, ReachesEachEndInExactlyFiveTicks) {
  Transition t;
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.Factor(), 0.0);
  EXPECT_TRUE(t.SetTarget(true));
  EXPECT_EQ(TickUntilDone(t), (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
  EXPECT_EQ(t.Alpha(), 255);
  EXPECT_FALSE(t.Tick()) << "a tick at the end stays there";
  EXPECT_EQ(t.Factor(), 1.0);

  EXPECT_FALSE(t.SetTarget(true)) << "already there: no ticks needed";
  EXPECT_TRUE(t.SetTarget(false));
  EXPECT_EQ(TickUntilDone(t), (std::vector<double>{0.8, 0.6, 0.4, 0.2, 0.0}));
  EXPECT_EQ(t.Alpha(), 0);
}

TEST(Transition, TurnsBackFromWhereItIs) {
  Transition t;
  t.SetTarget(true);
  t.Tick();
  t.Tick();
  EXPECT_DOUBLE_EQ(t.Factor(), 0.4);
  EXPECT_EQ(t.Alpha(), 102);
  EXPECT_TRUE(t.SetTarget(false));
  EXPECT_EQ(TickUntilDone(t), (std::vector<double>{0.2, 0.0}));
}

TEST(Transition, JumpLandsWithoutTicks) {
  Transition t(true);
  EXPECT_EQ(t.Factor(), 1.0);
  EXPECT_FALSE(t.Running());
  t.SetTarget(false);
  t.Tick();
  t.Jump(true);
  EXPECT_EQ(t.Step(), Transition::kSteps);
  EXPECT_FALSE(t.Running());
}

}  // namespace
}  // namespace controls
