// Input that would start an action is judged by when it was given, not by when it is taken:
// while an action waits for the network without pumping, the window's input stays queued and is
// taken only after the action has ended.
#pragma once

#include <cstdint>
#include <limits>

#include "controls/press_time.h"

namespace ui {

// A message's time is the low 32 bits of the millisecond tick count when it was queued, so it
// wraps every 49.7 days. Read against the full tick count now, it is the tick nearest to now
// with those low bits: a message is never queued 24 days before it is taken.
constexpr std::int64_t TickOfMessageTime(std::uint32_t message_time, std::int64_t now) {
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now));
  return now + static_cast<std::int32_t>(message_time - low);
}

// When the last action ended, and whether input was given after it.
class ActionEnd {
 public:
  // input_waiting: keys or mouse buttons were in the queue as the action ended.
  void Noted(std::int64_t now, bool input_waiting) {
    last_ = now;
    input_waiting_ = input_waiting;
  }

  // Ticks are 10 to 16 ms apart, so input of the end's own tick may have come just before the
  // end or just after it. Before, it was waiting in the queue at the end; with nothing waiting
  // then, it came after.
  //
  // A message time later than the tick at which the thread handled the message is none the
  // system stamped, but one chosen by whoever synthesized the input. Such a press counts as
  // given at the tick it was handled, which tells only that it came no later: it may have waited
  // in the queue through the action. So, like input of the end's own tick, it counts only when
  // nothing was waiting at the end.
  bool GivenAfter(const controls::PressTime& press, std::int64_t now) const {
    const std::int64_t handled = TickOfMessageTime(press.handled_at, now);
    const std::int64_t stamped = TickOfMessageTime(press.message_time, handled);
    const bool claimed_later = stamped > handled;
    const std::int64_t given = claimed_later ? handled : stamped;
    if (given < last_) return false;
    if (given > last_ && !claimed_later) return true;
    return !input_waiting_;
  }

 private:
  std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
  bool input_waiting_ = false;
};

}  // namespace ui
