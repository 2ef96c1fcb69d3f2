#include "ui/action_gate.h"

#include <utility>

#include "platform/message_pump.h"

namespace ui {

ActionGate::ActionGate(Clock clock) : clock_(std::move(clock)) {}

ActionGate::ActionGate() : ActionGate(Clock{platform::TickCount, platform::InputWaiting}) {}

bool ActionGate::Admits(const controls::PressTime& press) const {
  if (running_) return false;
  const std::int64_t handled = TickOfMessageTime(press.handled_at, clock_.now());
  const std::int64_t stamped = TickOfMessageTime(press.message_time, handled);
  const bool claimed_later = stamped > handled;
  const std::int64_t given = claimed_later ? handled : stamped;
  if (given < last_end_) return false;
  if (given > last_end_ && !claimed_later) return true;
  return !input_waiting_at_end_;
}

void ActionGate::Run(const std::function<void()>& action) {
  if (running_) return;
  running_ = true;
  // However the action leaves.
  struct End {
    ActionGate& gate;
    ~End() { gate.Ended(); }
  } const end{*this};
  action();
}

void ActionGate::Ended() {
  running_ = false;
  last_end_ = clock_.now();
  input_waiting_at_end_ = clock_.input_waiting();
  platform::RepostQuit();
  if (after_end_) std::exchange(after_end_, nullptr)();
}

void ActionGate::WhenIdle(std::function<void()> work) {
  if (running_) {
    after_end_ = std::move(work);
  } else {
    work();
  }
}

}  // namespace ui
