/*
 * Moves a counter one step per tick towards 0 or kSteps, reversible midway.
 */
#include "controls/transition.h"

namespace controls {

bool Transition::SetTarget(bool on) {
  target_ = on ? kSteps : 0;
  return Running();
}

bool Transition::Tick() {
  if (step_ < target_) ++step_;
  if (step_ > target_) --step_;
  return Running();
}

}  // namespace controls
