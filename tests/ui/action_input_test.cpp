/*
 * Checks how a 32-bit millisecond message time, which wraps, is placed on a 64-bit tick count, and
 * how that tick then decides whether input came after the last action's end.
 */
#include "ui/action_input.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ui {
namespace {

// One lap of the 32-bit count: 2^32 ms, about 49.7 days.
constexpr std::int64_t kWrap = std::int64_t{1} << 32;
constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60 * 1000;

// The nearest tick is unambiguous only within half a lap, about 24.8 days, so the 20-day case
// still resolves. 0xFFFFF000 read at kWrap + 0x800 lies 0x1800 ms back, in the previous lap.
TEST(ActionInput, AMessageTimeIsReadAsTheTickNearestToNow) {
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

TEST(ActionInput, InputCountsOnlyWhenGivenAfterTheLastActionEnded) {
  ActionEnd end;
  EXPECT_TRUE(end.GivenAfter(0, 0)) << "before any action, every input counts";
  EXPECT_TRUE(end.GivenAfter(0xFFFFFFFFu, kWrap + 5));
  const struct {
    const char* what;
    std::uint32_t message_time;
    std::int64_t now;
    // Differs from counts only for input given in the very tick the action ended, where the time
    // alone cannot tell before from after.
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
  // The same object is noted again with the same tick, so the second pass also needs the new flag
  // to replace the old.
  for (const bool input_waiting : {false, true}) {
    end.Noted(kWrap + 10'000, input_waiting);
    for (const auto& c : cases) {
      EXPECT_EQ(end.GivenAfter(c.message_time, c.now), input_waiting ? c.counts_when_input_waited : c.counts)
          << c.what << (input_waiting ? ", input waiting at the end" : "");
    }
  }
}

}  // namespace
}  // namespace ui
