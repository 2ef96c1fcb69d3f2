#include "platform/message_pump.h"

namespace platform {

// No window system here, so nothing to dispatch and no quit to keep. Tests that want to see the
// pump run bind TFrmMain's ProcessMessages service to a function of their own.
void ProcessMessages() {}

bool QuitReceived() { return false; }

int QuitExitCode() { return 0; }

void RepostQuit() {}

}  // namespace platform
