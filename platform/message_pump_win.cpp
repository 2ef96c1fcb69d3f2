#include "platform/message_pump.h"

#include <windows.h>

namespace platform {
namespace {

// The pump belongs to the one user-interface thread.
bool quitKept = false;
int quitCode = 0;

}  // namespace

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quitKept = true;
      quitCode = static_cast<int>(msg.wParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool QuitReceived() { return quitKept; }

int QuitExitCode() { return quitCode; }

void RepostQuit() {
  if (!quitKept) return;
  quitKept = false;
  PostQuitMessage(quitCode);
}

}  // namespace platform
