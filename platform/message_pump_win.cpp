#include "platform/message_pump.h"

#include <windows.h>

#include <utility>

namespace platform {
namespace {

// The pump belongs to the one user-interface thread.
bool quitKept = false;
int quitCode = 0;
void* dueOwner = nullptr;
PassWork dueWork = nullptr;

void RunDueWork() {
  if (!dueWork) return;
  const PassWork work = std::exchange(dueWork, nullptr);
  work(std::exchange(dueOwner, nullptr));
}

}  // namespace

void RunAtNextPass(void* owner, PassWork work) {
  if (owner != dueOwner) RunDueWork();
  dueOwner = owner;
  dueWork = work;
}

void WithdrawPassWork(void* owner) {
  if (owner != dueOwner) return;
  dueOwner = nullptr;
  dueWork = nullptr;
}

int RunEventLoop() {
  MSG message;
  for (;;) {
    RunDueWork();
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void ProcessMessages() {
  RunDueWork();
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

void RepostQuit() {
  if (!quitKept) return;
  quitKept = false;
  PostQuitMessage(quitCode);
}

std::int64_t TickCount() { return static_cast<std::int64_t>(GetTickCount64()); }

// The high word is what the queue holds.
bool InputWaiting() { return HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON)) != 0; }

}  // namespace platform
