#include "controls/transition.h"

#include <algorithm>
#include <cstdlib>

namespace controls {

bool Transition::SetTarget(bool on, Time now) {
  const int target = on ? kSteps : 0;
  if (target != target_) {
    target_ = target;
    from_ = step_;
    since_ = now;
  }
  return Running();
}

bool Transition::Advance(Time now) {
  const int distance = std::abs(target_ - from_);
  const auto due = std::clamp<TransitionClock::rep>((now - since_) / period_, 0, distance);
  const int moved = static_cast<int>(due);
  step_ = target_ > from_ ? from_ + moved : from_ - moved;
  return Running();
}

}  // namespace controls
