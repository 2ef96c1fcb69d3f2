// One installer action at a time, and input that would start one judged by when it was given,
// not by when it is taken: while an action waits for the network without pumping, the window's
// input stays queued and is taken only after the action has ended. The gate also holds what
// waits for an action's end: the quit its pump kept meanwhile, and a close asked for meanwhile.
#pragma once

#include <cstdint>
#include <functional>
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

class ActionGate {
 public:
  // What the gate reads of the thread: the tick count in the units and from the origin of
  // message times, without their wrap, and whether keys or mouse buttons wait in its queue.
  struct Clock {
    std::function<std::int64_t()> now;
    std::function<bool()> input_waiting;
  };
  explicit ActionGate(Clock clock);  // the platform's (platform/message_pump.h) by default
  ActionGate();
  ActionGate(const ActionGate&) = delete;
  ActionGate& operator=(const ActionGate&) = delete;

  bool Running() const { return running_; }

  // Whether a press may start an action: none runs, and the press was given after the last one
  // ended.
  //
  // Ticks are 10 to 16 ms apart, so input of the end's own tick may have come just before the
  // end or just after it. Before, it was waiting in the queue at the end; with nothing waiting
  // then, it came after.
  //
  // A message time later than the tick at which the thread handled the message is none the
  // system stamped, but one chosen by whoever synthesized the input. Such a press counts as
  // given at the tick it was handled, which tells only that it came no later: it may have waited
  // in the queue through the action. So, like input of the end's own tick, it counts only when
  // nothing was waiting at the end.
  bool Admits(const controls::PressTime& press) const;

  // Runs action unless one is running, marked running until it returns or throws, whose
  // exception passes on. Then the end is noted, the quit the pump kept meanwhile is given back
  // and the work that waited for the end (WhenIdle) is done.
  void Run(const std::function<void()>& action);

  // Does work at once when no action runs, else once the running one has ended; asked again
  // meanwhile, only the latest waits.
  void WhenIdle(std::function<void()> work);

 private:
  void Ended();

  Clock clock_;
  bool running_ = false;
  std::int64_t last_end_ = std::numeric_limits<std::int64_t>::min();
  bool input_waiting_at_end_ = false;
  std::function<void()> after_end_;
};

}  // namespace ui
