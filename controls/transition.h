// A look change between two states in five equal steps, one per period of time: the frame's
// caption and caption buttons and the big buttons' hover fade all move this way. Portable, so it
// is tested natively; the owners' timers only say when to look at the clock.
#pragma once

#include <chrono>

namespace controls {

using TransitionClock = std::chrono::steady_clock;

// The two periods differ on purpose: the frame's caption and caption buttons step every 25 ms,
// the big buttons' hover cross-fade every 20 ms.
inline constexpr std::chrono::milliseconds kFrameTransitionStep{25};
inline constexpr std::chrono::milliseconds kButtonFadeStep{20};

class Transition {
 public:
  static constexpr int kSteps = 5;
  using Time = TransitionClock::time_point;

  explicit Transition(std::chrono::milliseconds period, bool on = false)
      : period_(period), step_(on ? kSteps : 0), target_(step_), from_(step_) {}

  // Aims at the on look (factor 1) or the off look (0), from the step shown at `now`; true when
  // steps are due to get there. Aiming again at the same look keeps the steps' times.
  bool SetTarget(bool on, Time now);
  // Lands on the look at once.
  void Jump(bool on) { step_ = target_ = from_ = on ? kSteps : 0; }
  // Moves to the step due at `now`: one per period since the target was set, however late or
  // seldom the owner looks, so a late timer skips steps instead of slowing the change. Like
  // SetTarget, true while steps are still due: the owner stops its timer on false.
  bool Advance(Time now);

  bool Running() const { return step_ != target_; }
  int Step() const { return step_; }
  // 0 to 1 in whole fifths, so the last step lands exactly on either end.
  double Factor() const { return static_cast<double>(step_) / kSteps; }
  // The factor as a constant alpha for blending, 0 to 255.
  int Alpha() const { return step_ * 255 / kSteps; }

 private:
  std::chrono::milliseconds period_;
  int step_;
  int target_;
  int from_;    // the step shown when the target was set
  Time since_;  // when it was set
};

}  // namespace controls
