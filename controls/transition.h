// A look change between two states in five equal steps, one per timer tick: the frame's caption
// and caption buttons and the big buttons' hover fade all move this way. Portable, so it is
// tested natively; the owners of the timers tick at these periods.
#pragma once

namespace controls {

// The two periods differ on purpose: the frame's caption and caption buttons step every 25 ms,
// the big buttons' hover cross-fade every 20 ms.
inline constexpr int kFrameTransitionTickMs = 25;
inline constexpr int kButtonFadeTickMs = 20;

class Transition {
 public:
  static constexpr int kSteps = 5;

  explicit Transition(bool on = false) : step_(on ? kSteps : 0), target_(step_) {}

  // Aims at the on look (factor 1) or the off look (0); true when ticks are needed to get there.
  bool SetTarget(bool on);
  // Lands on the look at once.
  void Jump(bool on) { step_ = target_ = on ? kSteps : 0; }
  // One step towards the target. Like SetTarget, true while another tick is needed: the timer's
  // owner stops the timer on false.
  bool Tick();

  bool Running() const { return step_ != target_; }
  int Step() const { return step_; }
  // 0 to 1 in whole fifths, so five ticks land exactly on either end.
  double Factor() const { return static_cast<double>(step_) / kSteps; }
  // The factor as a constant alpha for blending, 0 to 255.
  int Alpha() const { return step_ * 255 / kSteps; }

 private:
  int step_;
  int target_;
};

}  // namespace controls
