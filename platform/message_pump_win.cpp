#include "platform/message_pump.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The pump belongs to the one user-interface thread.
bool quitKept = false;
int quitCode = 0;
std::vector<std::pair<void*, PassWork>> dueWork;

}  // namespace

void RunAtNextPass(void* owner, PassWork work) {
  if (std::none_of(dueWork.begin(), dueWork.end(), [owner](const auto& due) { return due.first == owner; }))
    dueWork.emplace_back(owner, work);
}

void WithdrawPassWork(void* owner) {
  std::erase_if(dueWork, [owner](const auto& due) { return due.first == owner; });
}

void RunPassWork() {
  // Taken out first: a piece may ask for its next run while it runs. What a throwing piece
  // leaves unrun goes back, still due.
  std::vector<std::pair<void*, PassWork>> due;
  due.swap(dueWork);
  auto next = due.begin();
  struct PutBackUnrun {
    std::vector<std::pair<void*, PassWork>>& due;
    std::vector<std::pair<void*, PassWork>>::iterator& next;
    ~PutBackUnrun() { dueWork.insert(dueWork.begin(), next, due.end()); }
  } const putBack{due, next};
  while (next != due.end()) {
    const auto [owner, work] = *next++;
    work(owner);
  }
}

int RunEventLoop() {
  MSG message;
  for (;;) {
    RunPassWork();
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void ProcessMessages() {
  RunPassWork();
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
