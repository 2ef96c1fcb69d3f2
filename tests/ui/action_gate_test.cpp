#include "ui/action_gate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ui {
namespace {

constexpr std::int64_t kWrap = std::int64_t{1} << 32;
constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60 * 1000;

TEST(ActionGate, AMessageTimeIsReadAsTheTickNearestToNow) {
  const struct {
    const char* what;
    std::uint32_t message_time;
    std::int64_t now, tick;
  } cases[] = {
      {"taken at once", 5000, 5000, 5000},
      {"taken 6 s late", 5000, 11000, 5000},
      {"queued before the count wrapped, taken after", 0xFFFFF000u, kWrap + 0x800, kWrap - 0x1000},
      {"in the fourth lap", 7, 3 * kWrap + 100, 3 * kWrap + 7},
      {"a tick ahead of now", 1001, 1000, 1001},
      {"queued 20 days ago", static_cast<std::uint32_t>(kWrap + 1000 - 20 * kDay), kWrap + 1000,
       kWrap + 1000 - 20 * kDay},
  };
  for (const auto& c : cases) EXPECT_EQ(TickOfMessageTime(c.message_time, c.now), c.tick) << c.what;
}

// A gate on a clock and a queue the test sets.
struct GateOnTestClock {
  std::int64_t now = 0;
  bool input_waiting = false;
  ActionGate gate{{[this] { return now; }, [this] { return input_waiting; }}};

  // An action that ends at tick end, input waiting in the queue then or not.
  void ActionEndingAt(std::int64_t end, bool waiting) {
    gate.Run([&] {
      now = end;
      input_waiting = waiting;
    });
  }
  // A press as the thread reads it when it handles the press's message at tick handled, judged
  // at tick judged.
  bool Admits(std::uint32_t message_time, std::int64_t handled, std::int64_t judged) {
    now = judged;
    return gate.Admits({message_time, static_cast<std::uint32_t>(handled)});
  }
  bool Admits(std::uint32_t message_time, std::int64_t handled) { return Admits(message_time, handled, handled); }
};

TEST(ActionGate, APressCountsOnlyWhenGivenAfterTheLastActionEnded) {
  GateOnTestClock t;
  EXPECT_TRUE(t.Admits(0, 0)) << "before any action, every press counts";
  EXPECT_TRUE(t.Admits(0xFFFFFFFFu, kWrap + 5));
  EXPECT_TRUE(t.Admits(20'000, 0)) << "one that claims a later time too";
  const struct {
    const char* what;
    std::uint32_t message_time;
    std::int64_t now;
    bool counts, counts_when_input_waited;
  } cases[] = {
      {"given during the action, taken after it", 4000, kWrap + 10'005, false, false},
      {"given in the tick the action ended", 10'000, kWrap + 10'016, true, false},
      {"given a tick later", 10'001, kWrap + 10'016, true, true},
      {"given long after", 70'000, kWrap + 70'000, true, true},
      {"given 30 days later, more than half a lap", static_cast<std::uint32_t>(30 * kDay), kWrap + 30 * kDay, true,
       true},
      {"given before the wrap that preceded the end", 0xFFFFFF00u, kWrap + 10'020, false, false},
  };
  for (const bool input_waiting : {false, true}) {
    t.ActionEndingAt(kWrap + 10'000, input_waiting);
    for (const auto& c : cases) {
      EXPECT_EQ(t.Admits(c.message_time, c.now), input_waiting ? c.counts_when_input_waited : c.counts)
          << c.what << (input_waiting ? ", input waiting at the end" : "");
    }
  }
}

// A message time later than the tick at which the thread handled the message is one that
// whoever synthesized the input chose: the press counts as given at its handling, and only when
// no input waited at the end, since it may have waited through the action. Around the end, and
// around a wrap of the 32-bit times.
TEST(ActionGate, APressClaimingATimeAfterItsHandlingCountsOnlyWhenNothingWaited) {
  constexpr std::int64_t kHalfLap = std::int64_t{1} << 31;
  auto low = [](std::int64_t tick) { return static_cast<std::uint32_t>(tick); };
  const struct {
    const char* what;
    std::int64_t end, claimed, handled, now;
    bool counts, counts_when_input_waited;
  } cases[] = {
      {"claims 20 s ahead, handled after the end", kWrap + 10'000, kWrap + 30'100, kWrap + 10'100, kWrap + 10'100, true,
       false},
      {"claims 20 s ahead, judged 20 s after its handling", kWrap + 10'000, kWrap + 30'100, kWrap + 10'100,
       kWrap + 30'200, true, false},
      {"claims to come after the end, handled during the action", kWrap + 10'000, kWrap + 29'000, kWrap + 9'000,
       kWrap + 30'000, false, false},
      {"claims a tick ahead, handled in the end's own tick", kWrap + 10'000, kWrap + 10'016, kWrap + 10'000,
       kWrap + 10'020, true, false},
      {"claims past the wrap, handled after the end and before the wrap", 2 * kWrap - 50, 2 * kWrap + 19'970,
       2 * kWrap - 30, 2 * kWrap + 100, true, false},
      {"claims past the wrap, handled before the end", 2 * kWrap - 50, 2 * kWrap + 19'940, 2 * kWrap - 60,
       2 * kWrap + 100, false, false},
      {"stamped before the wrap, handled after it: the system's own", 2 * kWrap - 50, 2 * kWrap - 16, 2 * kWrap + 20,
       2 * kWrap + 40, true, true},
      {"claims just under half a lap ahead", 2 * kWrap - 50, 2 * kWrap + 10 + kHalfLap - 1, 2 * kWrap + 10,
       2 * kWrap + 10, true, false},
      {"claims half a lap ahead: read as half a lap before", 2 * kWrap - 50, 2 * kWrap + 10 + kHalfLap, 2 * kWrap + 10,
       2 * kWrap + 10, false, false},
  };
  for (const bool input_waiting : {false, true}) {
    for (const auto& c : cases) {
      GateOnTestClock t;
      t.ActionEndingAt(c.end, input_waiting);
      EXPECT_EQ(t.Admits(low(c.claimed), c.handled, c.now), input_waiting ? c.counts_when_input_waited : c.counts)
          << c.what << (input_waiting ? ", input waiting at the end" : "");
    }
  }
}

// One action at a time: while one runs, no press counts and a second action does not start;
// what waits for the end (WhenIdle) is done once it has ended, also when it throws.
TEST(ActionGate, OneActionAtATimeAndWhatWaitsForItsEnd) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the action throws" : "the action returns");
    GateOnTestClock t;
    std::string log;
    const auto action = [&] {
      EXPECT_TRUE(t.gate.Running());
      EXPECT_FALSE(t.Admits(0, 0)) << "a press taken in by the running action's pump";
      t.gate.Run([&] { log += "second action;"; });
      t.gate.WhenIdle([&] { log += "first close;"; });
      t.gate.WhenIdle([&] { log += "close;"; });
      EXPECT_EQ(log, "");
      t.now = 500;
      if (throws) throw std::runtime_error("action failed");
    };
    if (throws) {
      EXPECT_THROW(t.gate.Run(action), std::runtime_error);
    } else {
      t.gate.Run(action);
    }
    EXPECT_FALSE(t.gate.Running());
    EXPECT_EQ(log, "close;") << "the latest close asked for, once, after the end";
    EXPECT_FALSE(t.Admits(499, 499, 600)) << "the end was noted";
    EXPECT_TRUE(t.Admits(501, 501, 600));
    t.gate.WhenIdle([&] { log += "idle close;"; });
    EXPECT_EQ(log, "close;idle close;") << "at once with no action running";
  }
}

}  // namespace
}  // namespace ui
