#include "platform/message_pump.h"

namespace platform {

// No window system here, so nothing to dispatch and no quit to keep. Tests that want to see the
// pump run bind TFrmMain's ProcessMessages service to a function of their own.
void ProcessMessages() {}

void RepostQuit() {}

}  // namespace platform
