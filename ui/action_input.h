// Input that would start an action is judged by when it was given, not by when it is taken:
// while an action waits for the network without pumping, the window's input stays queued and is
// taken only after the action has ended.
#pragma once

#include <cstdint>
#include <limits>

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
  bool GivenAfter(std::uint32_t message_time, std::int64_t now) const {
    const std::int64_t given = TickOfMessageTime(message_time, now);
    return given > last_ || (given == last_ && !input_waiting_);
  }

 private:
  std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
  bool input_waiting_ = false;
};

}  // namespace ui
