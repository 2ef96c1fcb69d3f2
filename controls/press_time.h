// When a press of a button was given, as the window's thread read it from the message that
// brought it. Portable: the host judges it (ui/action_gate.h) and tests it natively.
#pragma once

#include <cstdint>

namespace controls {

// Both are the low 32 bits of the millisecond tick count, as message times are. The message's
// time is what the input claims: the system stamps input when it is given, but takes any time
// that whoever synthesizes it sets (SendInput). The tick at which the thread handled the message
// is the thread's own reading, so it bounds the claim.
struct PressTime {
  std::uint32_t message_time = 0;
  std::uint32_t handled_at = 0;
};

}  // namespace controls
