#include "platform/message_pump.h"

#include <chrono>

namespace platform {

// No window system here, so nothing to dispatch and no quit to keep. Tests that want to see the
// pump run bind TFrmMain's ProcessMessages service to a function of their own.
void ProcessMessages() {}

void RepostQuit() {}

std::int64_t TickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

bool InputWaiting() { return false; }

}  // namespace platform
